#include "interface/SystemRandomSource.h"

#include <QRandomGenerator>

double SystemRandomSource::uniform(double lower, double upper) {
    // 53 random bits over a closed interval, so that both ends can occur.
    const quint64 bits = QRandomGenerator::global()->generate64() >> 11;
    const double fraction = double(bits) / double((quint64(1) << 53) - 1);
    return lower + (upper - lower) * fraction;
}

int SystemRandomSource::index(int count) {
    return count <= 1 ? 0 : int(QRandomGenerator::global()->bounded(quint32(count)));
}
