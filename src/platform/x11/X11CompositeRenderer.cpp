/*
 * Rebuilds a capture of the screen with some windows left out. render() takes the screen as it
 * stands where it can, and repaintedRegion() finds the parts where a skipped window shows; paint()
 * fills those on an off-screen canvas from the background and the pixmaps of the remaining
 * windows, and the reader joins the two. The constructor must have found the extensions and
 * picture formats first, or render() refuses. The canvas, the background colour and the wallpaper
 * are kept between calls, so a capture starts from what the last one learned.
 */
#include "platform/x11/X11CompositeRenderer.h"

#include "platform/ScreenCaptureSource.h"

#include <xcb/composite.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

Error renderError(const QString& description) {
    return {QString::fromLatin1(ScreenCaptureSource::errorDomain), -2, description};
}

void freePixmap(xcb_connection_t* connection, quint32 id) {
    xcb_free_pixmap(connection, id);
}
void freePicture(xcb_connection_t* connection, quint32 id) {
    xcb_render_free_picture(connection, id);
}

XcbResource createPicture(xcb_connection_t* connection, xcb_drawable_t drawable,
                          xcb_render_pictformat_t format, quint32 valueMask = 0,
                          const quint32* values = nullptr) {
    const xcb_render_picture_t picture = xcb_generate_id(connection);
    xcb_render_create_picture(connection, picture, drawable, format, valueMask, values);
    return {connection, picture, freePicture};
}

} // namespace

X11CompositeRenderer::X11CompositeRenderer(X11Connection& connection)
    : m_connection(connection)
    , m_reader(connection) {
    if (!m_connection.isConnected())
        return;
    xcb_connection_t* c = m_connection.connection();
    XcbReply<xcb_composite_query_version_reply_t> composite(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    XcbReply<xcb_render_query_version_reply_t> render(
        xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
    // Naming a window's pixmap needs Composite 0.2.
    if (!composite || (composite->major_version == 0 && composite->minor_version < 2) || !render)
        return;
    readPictureFormats();
    // Windows must be redirected for the server to keep their contents in pixmaps that can be
    // named; the automatic mode still has the server draw them to the screen as before.
    xcb_composite_redirect_subwindows(c, m_connection.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    m_connection.internAtoms({"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"});
    // The wallpaper is read again once one of these changes.
    m_connection.watchProperties({m_connection.atom("_XROOTPMAP_ID"), m_connection.atom("ESETROOT_PMAP_ID")});
    m_connection.watchRoot();
    // Set last, so an early return above skips it. The canvas has the root's visual and needs a
    // picture format for it.
    m_isAvailable = m_visualFormats.contains(m_connection.screen()->root_visual);
}

// Sorts the server's formats into those with alpha and a plain 24-bit RGB one, and maps each
// visual to its format. isOpaque(), paintBackground() and paintWindow() choose by these tables.
void X11CompositeRenderer::readPictureFormats() {
    xcb_connection_t* c = m_connection.connection();
    XcbReply<xcb_render_query_pict_formats_reply_t> formats(
        xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (!formats)
        return;
    xcb_render_pictforminfo_iterator_t infos = xcb_render_query_pict_formats_formats_iterator(formats.get());
    for (; infos.rem > 0; xcb_render_pictforminfo_next(&infos)) {
        const xcb_render_pictforminfo_t& info = *infos.data;
        // Indexed formats go through a colour map and have no channel masks to judge by.
        if (info.type != XCB_RENDER_PICT_TYPE_DIRECT)
            continue;
        if (info.direct.alpha_mask != 0)
            m_formatsWithAlpha.insert(info.id);
        else if (info.depth == 24 && info.direct.red_shift == 16 && info.direct.green_shift == 8 &&
                 info.direct.blue_shift == 0)
            m_opaqueFormats.insert(info.depth, info.id);
    }
    xcb_render_pictscreen_iterator_t screens = xcb_render_query_pict_formats_screens_iterator(formats.get());
    for (; screens.rem > 0; xcb_render_pictscreen_next(&screens)) {
        xcb_render_pictdepth_iterator_t depths = xcb_render_pictscreen_depths_iterator(screens.data);
        for (; depths.rem > 0; xcb_render_pictdepth_next(&depths)) {
            xcb_render_pictvisual_iterator_t visuals = xcb_render_pictdepth_visuals_iterator(depths.data);
            for (; visuals.rem > 0; xcb_render_pictvisual_next(&visuals))
                m_visualFormats.insert(visuals.data->visual, visuals.data->format);
        }
    }
}

// A frame missing from skippedFrames stays in the picture and adds nothing. An entry without a
// list means the whole window with its shadow; an entry with a list means just the rectangles it
// draws, and an empty list adds nothing either.
QRegion X11CompositeRenderer::repaintedRegion(const QRect& area, const QList<X11TopLevelWindow>& windows,
                                              const SkippedFrames& skippedFrames) {
    // Room for a compositor's shadow around a window.
    constexpr int shadowMargin = 32;
    // Around what a window draws: its own edges may be rounded outwards by a pixel on the way here.
    constexpr int drawnMargin = 2;
    QRegion region;
    for (const X11TopLevelWindow& window : windows) {
        const auto skipped = skippedFrames.constFind(window.frame);
        if (!window.isViewable || !window.isInputOutput || skipped == skippedFrames.cend())
            continue;
        if (!skipped->has_value()) {
            // A window of 100x100 at (50, 50) yields 164x164 at (18, 18).
            region +=
                window.nativeGeometry.adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin);
            continue;
        }
        for (const QRect& drawn : **skipped)
            region +=
                drawn.adjusted(-drawnMargin, -drawnMargin, drawnMargin, drawnMargin) & window.nativeGeometry;
    }
    return region & area;
}

// Takes one of three ways: a plain read when no skipped window shows, a read of the canvas alone
// when the whole area is repainted, and otherwise a read of the screen with canvas patches laid
// over it.
Result<QImage> X11CompositeRenderer::render(const QRect& area, const QList<X11TopLevelWindow>& windows,
                                            const SkippedFrames& skippedFrames, QSize pixelSize) {
    if (!m_isAvailable)
        return renderError(QStringLiteral("The X server offers no Composite and Render extensions"));
    // X11 carries coordinates as signed 16-bit numbers, so 32767 is the largest side accepted.
    if (area.isEmpty() || area.width() > 0x7fff || area.height() > 0x7fff)
        return renderError(
            QStringLiteral("Nothing to capture in %1x%2").arg(area.width()).arg(area.height()));
    const quint8 depth = m_connection.screen()->root_depth;
    QRegion repainted = repaintedRegion(area, windows, skippedFrames);
    // Nothing left out here: the screen as it stands.
    if (repainted.isEmpty())
        return m_reader.read(m_connection.root(), area, depth, pixelSize);
    // Each rectangle is read back on its own; many small ones cost more than their bounds.
    constexpr int mostPatches = 8;
    // Nine rectangles are replaced by their bounds. This may make the region as large as the area,
    // so it comes before the test for reading the screen.
    if (repainted.rectCount() > mostPatches)
        repainted = repainted.boundingRect();
    const QRect bounds = repainted.boundingRect();
    const bool readsScreen = repainted != QRegion(area);
    // Where the screen is read, the background it shows there is read with it (and a colour that
    // changed since the last capture is painted again); otherwise it is asked for first.
    const QList<QPoint> probes = backgroundProbes(area, windows, readsScreen ? repainted : QRegion());
    // From here on the pixel has a value: the sampled colour, else the one remembered, else black.
    // The comparison after the read relies on it.
    if (!readsScreen || !m_backgroundPixel)
        m_backgroundPixel = sampledBackground(probes).value_or(m_backgroundPixel.value_or(0));
    const xcb_render_picture_t canvas = canvasOfSize(bounds.size());
    const bool showsColor = paint(canvas, bounds, repainted, windows, skippedFrames);
    if (!readsScreen) {
        Result<QImage> image =
            m_reader.read(m_canvas.id(), QRect(QPoint(0, 0), bounds.size()), depth, pixelSize);
        // Windows that disappeared while we painted leave errors behind; the rest of the image stands.
        m_connection.discardQueuedEvents();
        return image;
    }
    QList<QPoint> framePoints;
    for (const QPoint& probe : probes)
        framePoints.append(probe - area.topLeft());
    QList<X11ImageReader::Patch> patches;
    // Each patch needs its place on the canvas and its place in the image: with the area at (100,
    // 100) and bounds at (300, 200), a rectangle at (310, 220) is taken from (10, 20) and laid at
    // (210, 120).
    for (const QRect& rect : repainted)
        patches.append({m_canvas.id(), rect.translated(-bounds.topLeft()), rect.topLeft() - area.topLeft()});
    QList<quint32> seen;
    Result<QImage> image =
        m_reader.read(m_connection.root(), area, depth, pixelSize, patches, framePoints, &seen);
    const std::optional<quint32> shown = mostCommon(seen);
    // Painted a second time only if the colour is visible in the patches and turned out wrong. The
    // second read carries no probes, so this happens at most once per capture.
    if (image && showsColor && shown && *shown != *m_backgroundPixel) {
        m_backgroundPixel = *shown;
        paint(canvas, bounds, repainted, windows, skippedFrames);
        image = m_reader.read(m_connection.root(), area, depth, pixelSize, patches);
    }
    // Windows that disappeared while we painted leave errors behind; the rest of the image stands.
    m_connection.discardQueuedEvents();
    return image;
}

// An 800x200 canvas asked for 300x600 is replaced by one of 800x600, after which both sizes fit. A
// reused canvas still holds earlier pixels, so callers must read no more than they have painted.
xcb_render_picture_t X11CompositeRenderer::canvasOfSize(QSize size) {
    if (m_canvas.id() != 0 && m_canvasSize.width() >= size.width() && m_canvasSize.height() >= size.height())
        return m_canvasPicture.id();
    // Grown to hold both the old and the new size, so that alternating sizes do not make a pixmap each time.
    size = size.expandedTo(m_canvasSize);
    // The picture goes before the pixmap it draws on.
    m_canvasPicture.reset();
    m_canvas.reset();
    xcb_connection_t* c = m_connection.connection();
    const xcb_screen_t* screen = m_connection.screen();
    const xcb_pixmap_t pixmapId = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmapId, screen->root, static_cast<quint16>(size.width()),
                      static_cast<quint16>(size.height()));
    m_canvas = XcbResource(c, pixmapId, freePixmap);
    m_canvasPicture = createPicture(c, pixmapId, m_visualFormats.value(screen->root_visual));
    m_canvasSize = size;
    return m_canvasPicture.id();
}

// Expects windows with the topmost first. The result tells whether the plain background colour was
// left showing, which decides if a wrong colour is worth a second pass.
bool X11CompositeRenderer::paint(xcb_render_picture_t destination, const QRect& origin, const QRegion& region,
                                 const QList<X11TopLevelWindow>& windows,
                                 const SkippedFrames& skippedFrames) {
    // Front to back, what of each window is not hidden by an opaque window above it: every pixel is
    // painted once, except beneath translucent windows.
    QRegion covered;
    QList<std::pair<const X11TopLevelWindow*, QRegion>> shown;
    for (const X11TopLevelWindow& window : windows) {
        if (!window.isViewable || !window.isInputOutput || skippedFrames.contains(window.frame))
            continue;
        const QRegion visible = (region & window.nativeGeometry) - covered;
        if (visible.isEmpty())
            continue;
        shown.append({&window, visible});
        // A translucent window is not added, so what lies beneath it is still painted for it to
        // blend with.
        if (isOpaque(window))
            covered += window.nativeGeometry;
    }
    const bool showsColor = paintBackground(destination, origin, region - covered);
    // Back to front, on top of the background, so that each blend finds its lower layers in place.
    for (auto window = shown.crbegin(); window != shown.crend(); ++window)
        paintWindow(destination, origin, *window->first, window->second);
    return showsColor;
}

// True when the flat colour is the background that was painted last; false when nothing was
// uncovered or a wallpaper went over it.
bool X11CompositeRenderer::paintBackground(xcb_render_picture_t destination, const QRect& origin,
                                           const QRegion& uncovered) {
    if (uncovered.isEmpty())
        return false;
    xcb_connection_t* c = m_connection.connection();
    QList<xcb_rectangle_t> rectangles;
    for (const QRect& rectangle : uncovered)
        rectangles.append(
            {static_cast<qint16>(rectangle.x() - origin.x()), static_cast<qint16>(rectangle.y() - origin.y()),
             static_cast<quint16>(rectangle.width()), static_cast<quint16>(rectangle.height())});
    // The colour first, also beneath a wallpaper: the pixmap may have gone since it was checked, and
    // painting from it then fails with an error that is dropped.
    const quint32 pixel = m_backgroundPixel.value_or(0);
    // Widens 8 bits to the 16 that Render expects: 0x80 becomes 0x8080 and 0xff becomes 0xffff.
    const auto channel = [pixel](int shift) {
        return static_cast<quint16>(((pixel >> shift) & 0xff) * 0x101);
    };
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, destination,
                               {channel(16), channel(8), channel(0), 0xffff},
                               static_cast<quint32>(rectangles.size()), rectangles.constData());
    const std::optional<xcb_pixmap_t> wallpaper = wallpaperPixmap();
    if (!wallpaper)
        return true;
    // A wallpaper smaller than the screen is tiled, as the root background would be.
    const quint32 repeat = XCB_RENDER_REPEAT_NORMAL;
    XcbResource source =
        createPicture(c, *wallpaper, m_opaqueFormats.value(24), XCB_RENDER_CP_REPEAT, &repeat);
    // Adding the origin again gives root coordinates, which keeps the wallpaper aligned with the
    // screen wherever the canvas was placed.
    for (const xcb_rectangle_t& rectangle : std::as_const(rectangles))
        xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, source.id(), XCB_RENDER_PICTURE_NONE, destination,
                             static_cast<qint16>(rectangle.x + origin.x()),
                             static_cast<qint16>(rectangle.y + origin.y()), 0, 0, rectangle.x, rectangle.y,
                             rectangle.width, rectangle.height);
    return false;
}

// The result is remembered even when there is no wallpaper, so while nothing changes a plain
// desktop costs no round trip either.
std::optional<xcb_pixmap_t> X11CompositeRenderer::wallpaperPixmap() {
    // Read again only after the connection reported a change (the root's properties among them).
    const quint64 changes = m_connection.changeCount();
    if (m_wallpaperReadAtChange == changes)
        return m_wallpaper;
    m_wallpaperReadAtChange = changes;
    m_wallpaper.reset();
    // Both asked at once: one round trip.
    const std::array<xcb_get_property_cookie_t, 2> cookies{
        m_connection.requestProperty(m_connection.root(), m_connection.atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP,
                                     1),
        m_connection.requestProperty(m_connection.root(), m_connection.atom("ESETROOT_PMAP_ID"),
                                     XCB_ATOM_PIXMAP, 1)};
    std::array<std::optional<quint32>, 2> pixmaps;
    for (std::size_t index = 0; index < cookies.size(); ++index)
        pixmaps[index] = X11Property::cardinal(m_connection.takeProperty(cookies[index]).get());
    // The first property with a usable pixmap wins, so _XROOTPMAP_ID goes before ESETROOT_PMAP_ID.
    for (const std::optional<quint32>& pixmap : pixmaps) {
        if (!pixmap || *pixmap == XCB_PIXMAP_NONE)
            continue;
        // The property can outlive its pixmap (a wallpaper setter that quit); check that it still exists.
        xcb_connection_t* c = m_connection.connection();
        xcb_generic_error_t* error = nullptr;
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, *pixmap), &error));
        std::free(error);
        // Depth 24 is required because the picture is made with the 24-bit format; the server
        // refuses a format of another depth.
        if (geometry && geometry->depth == 24 && m_opaqueFormats.contains(24)) {
            m_wallpaper = *pixmap;
            break;
        }
    }
    return m_wallpaper;
}

// An unknown visual counts as not opaque: paintWindow() skips such a window, so what lies beneath
// must be painted. A missing opacity means fully opaque.
bool X11CompositeRenderer::isOpaque(const X11TopLevelWindow& window) const {
    const auto format = m_visualFormats.constFind(window.visual);
    return format != m_visualFormats.cend() && !m_formatsWithAlpha.contains(*format) &&
           window.opacity.value_or(1.0) >= 1.0;
}

// Walks a 9 by 9 grid row by row and stops at five free points. There may be fewer, or none when
// opaque windows fill the area.
QList<QPoint> X11CompositeRenderer::backgroundProbes(const QRect& area,
                                                     const QList<X11TopLevelWindow>& windows,
                                                     const QRegion& avoided) const {
    // The server lets no client read the root's background colour (xsetroot -solid), and a compositor
    // may paint its own instead; so it is read off the screen wherever no opaque window covers it, a
    // few points that must agree, so that a stray drawing over one of them does not decide.
    constexpr int gridSteps = 9;
    constexpr int wantedSamples = 5;
    QList<QPoint> points;
    for (int row = 0; row < gridSteps && points.size() < wantedSamples; ++row) {
        for (int column = 0; column < gridSteps && points.size() < wantedSamples; ++column) {
            // Multiplied before dividing so that the last step lands on the far edge: in an area
            // 1920 wide at 0, column 1 gives 1919 / 8 = 239 and column 8 gives 1919.
            const QPoint point(area.x() + (area.width() - 1) * column / (gridSteps - 1),
                               area.y() + (area.height() - 1) * row / (gridSteps - 1));
            const bool covered =
                avoided.contains(point) ||
                std::any_of(windows.cbegin(), windows.cend(), [&](const X11TopLevelWindow& w) {
                    return w.isViewable && w.isInputOutput && isOpaque(w) && w.nativeGeometry.contains(point);
                });
            if (!covered)
                points.append(point);
        }
    }
    return points;
}

// The requests all go out before the first reply is awaited, so five points take one round trip. A
// point that cannot be read gives no vote.
std::optional<quint32> X11CompositeRenderer::sampledBackground(const QList<QPoint>& points) {
    xcb_connection_t* c = m_connection.connection();
    QList<xcb_get_image_cookie_t> cookies;
    for (const QPoint& point : points)
        cookies.append(xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_connection.root(),
                                     static_cast<qint16>(point.x()), static_cast<qint16>(point.y()), 1, 1,
                                     ~0u));
    QList<quint32> pixels;
    for (const xcb_get_image_cookie_t cookie : std::as_const(cookies)) {
        XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(c, cookie, nullptr));
        if (reply && xcb_get_image_data_length(reply.get()) >= 4) {
            quint32 pixel = 0;
            std::memcpy(&pixel, xcb_get_image_data(reply.get()), sizeof pixel);
            pixels.append(pixel);
        }
    }
    return mostCommon(pixels);
}

// The top byte is dropped before counting, so 0xff202020 and 0x00202020 vote together. On a tie
// the order of the hash decides; without pixels there is no result.
std::optional<quint32> X11CompositeRenderer::mostCommon(const QList<quint32>& pixels) {
    QHash<quint32, int> votes;
    for (const quint32 pixel : pixels)
        ++votes[pixel & 0xffffff];
    std::optional<quint32> chosen;
    int most = 0;
    for (auto vote = votes.cbegin(); vote != votes.cend(); ++vote) {
        if (vote.value() > most) {
            most = vote.value();
            chosen = vote.key();
        }
    }
    return chosen;
}

void X11CompositeRenderer::paintWindow(xcb_render_picture_t destination, const QRect& origin,
                                       const X11TopLevelWindow& window, const QRegion& visible) {
    const auto format = m_visualFormats.constFind(window.visual);
    if (format == m_visualFormats.cend())
        return;
    xcb_connection_t* c = m_connection.connection();
    const xcb_pixmap_t pixmapId = xcb_generate_id(c);
    // A window that has gone by now makes this request and those built on it fail at the server;
    // render() drops the errors afterwards.
    xcb_composite_name_window_pixmap(c, window.frame, pixmapId);
    XcbResource pixmap(c, pixmapId, freePixmap);
    // The named pixmap holds the frame together with the application window and decorations inside it.
    XcbResource source = createPicture(c, pixmap.id(), *format);

    XcbResource mask;
    // Kept in range, as a value above 1 would not fit the 16-bit alpha below; 0.5 gives 32767.
    const double opacity = std::clamp(window.opacity.value_or(1.0), 0.0, 1.0);
    if (opacity < 1.0) {
        const xcb_render_picture_t maskId = xcb_generate_id(c);
        xcb_render_create_solid_fill(c, maskId, {0, 0, 0, static_cast<quint16>(opacity * 0xffff)});
        mask = XcbResource(c, maskId, freePicture);
    }
    const bool blends = m_formatsWithAlpha.contains(*format) || opacity < 1.0;
    const QPoint windowOrigin = window.nativeGeometry.topLeft();
    // Source positions count from the window's corner and destination positions from the canvas
    // origin: with the window at (200, 100) and the origin at (150, 50), a rectangle at (210, 130)
    // is read at (10, 30) and painted at (60, 80).
    for (const QRect& rectangle : visible)
        xcb_render_composite(
            c, blends ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, source.id(), mask.id(), destination,
            static_cast<qint16>(rectangle.x() - windowOrigin.x()),
            static_cast<qint16>(rectangle.y() - windowOrigin.y()), 0, 0,
            static_cast<qint16>(rectangle.x() - origin.x()), static_cast<qint16>(rectangle.y() - origin.y()),
            static_cast<quint16>(rectangle.width()), static_cast<quint16>(rectangle.height()));
}
