/*
 * Stores the panel's state and emits a change signal only for a real change, except that each
 * focus request is announced.
 */
#include "interface/MenuBarChatPanelViewModel.h"

MenuBarChatPanelViewModel::MenuBarChatPanelViewModel(QObject* parent)
    : QObject(parent) {}

void MenuBarChatPanelViewModel::setDraftText(const QString& text) {
    if (text == m_draftText)
        return;
    m_draftText = text;
    Q_EMIT draftTextChanged();
}

void MenuBarChatPanelViewModel::setContentHeight(qreal height) {
    // The comparison is relative and breaks down near 0, the starting height, so both sides are
    // shifted by 1.
    if (qFuzzyCompare(height + 1, m_contentHeight + 1))
        return;
    m_contentHeight = height;
    Q_EMIT contentHeightChanged();
}

void MenuBarChatPanelViewModel::requestFocus() {
    ++m_focusRequestCount;
    Q_EMIT focusRequestCountChanged();
}

void MenuBarChatPanelViewModel::setOpensAboveIcon(bool above) {
    if (above == m_opensAboveIcon)
        return;
    m_opensAboveIcon = above;
    Q_EMIT opensAboveIconChanged();
}
