// Window queries on X11 through the EWMH properties the window manager keeps on the root window and on
// client windows. Off X11 every query answers "none".
#include "platform/desktop.h"

#include <QApplication>
#include <QRect>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QVector>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace Desktop {
namespace {

// Frees an xcb reply or error when it goes out of scope.
template <class T>
struct XcbReply {
    explicit XcbReply(T* reply) : ptr(reply) {}
    XcbReply(const XcbReply&) = delete;
    XcbReply& operator=(const XcbReply&) = delete;
    ~XcbReply() { std::free(ptr); }
    T* const ptr;
    T* operator->() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }
};

xcb_connection_t* connection()
{
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // only_if_exists: an atom nobody created cannot be set on any window, so XCB_ATOM_NONE is right.
    XcbReply<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::strlen(name), name), nullptr)};
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Reads up to `maxValues` 32-bit values of `property` (of `type`) from `window`; false when the window
// or the property does not exist or has another format.
bool readCardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                   quint32 maxValues, QVector<quint32>* values)
{
    values->clear();
    if (property == XCB_ATOM_NONE)
        return false;
    xcb_generic_error_t* rawError = nullptr;
    XcbReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, type, 0, maxValues), &rawError)};
    XcbReply<xcb_generic_error_t> error{rawError};
    if (!reply || error || reply->format != 32 || reply->type != type)
        return false;
    const int count = xcb_get_property_value_length(reply.ptr) / 4;
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.ptr));
    values->reserve(count);
    for (int i = 0; i < count; ++i)
        values->append(data[i]);
    return true;
}

xcb_window_t rootWindow()
{
    return static_cast<xcb_window_t>(QX11Info::appRootWindow());
}

// Frame extents come from another client; anything beyond a screen's worth is nonsense.
int extent(quint32 value)
{
    return int(qMin<quint32>(value, 32767));
}

bool hasDesktopType(xcb_connection_t* c, xcb_window_t window, xcb_atom_t typeProperty,
                    xcb_atom_t desktopType)
{
    QVector<quint32> types;
    readCardinals(c, window, typeProperty, XCB_ATOM_ATOM, 32, &types);
    return desktopType != XCB_ATOM_NONE && types.contains(desktopType);
}

// Qt's XEmbed tray windows: top-level widgets of this name, one for each icon it shows that way.
QVector<const QWidget*> qtTrayWindows()
{
    QVector<const QWidget*> trayWindows;
    const auto widgets = QApplication::topLevelWidgets();
    for (const QWidget* widget : widgets) {
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys") && widget->internalWinId())
            trayWindows.append(widget);
    }
    return trayWindows;
}

} // namespace

WindowHandle desktopWindow()
{
    xcb_connection_t* c = connection();
    return c ? rootWindow() : 0;
}

WindowHandle shellWindow()
{
    xcb_connection_t* c = connection();
    if (!c)
        return 0;
    QVector<quint32> clients;
    // The client list is bounded by what one window manager manages; 4096 windows is plenty.
    if (!readCardinals(c, rootWindow(), atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 4096, &clients))
        return 0;
    const xcb_atom_t typeProperty = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t desktopType = atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    for (quint32 window : clients) {
        if (hasDesktopType(c, window, typeProperty, desktopType))
            return window;
    }
    return 0;
}

WindowHandle foregroundWindow()
{
    xcb_connection_t* c = connection();
    if (!c)
        return 0;
    QVector<quint32> active;
    if (!readCardinals(c, rootWindow(), atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1, &active)
        || active.isEmpty())
        return 0;
    return active.first();
}

bool isDesktopTypeWindow(WindowHandle window)
{
    xcb_connection_t* c = connection();
    if (!c || window == 0)
        return false;
    return hasDesktopType(c, static_cast<xcb_window_t>(window), atom(c, "_NET_WM_WINDOW_TYPE"),
                          atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP"));
}

bool windowFrameRect(WindowHandle window, QRect* frame)
{
    xcb_connection_t* c = connection();
    if (!c || window == 0)
        return false;
    const auto xWindow = static_cast<xcb_window_t>(window);
    const xcb_window_t root = rootWindow();

    // Both requests go out before the first answer is awaited: one round trip.
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c, xWindow);
    const xcb_translate_coordinates_cookie_t originCookie = xcb_translate_coordinates(c, xWindow, root, 0, 0);
    xcb_generic_error_t* rawError = nullptr;
    XcbReply<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(c, geometryCookie, &rawError)};
    XcbReply<xcb_generic_error_t> geometryError{rawError};
    rawError = nullptr;
    XcbReply<xcb_translate_coordinates_reply_t> origin{
        xcb_translate_coordinates_reply(c, originCookie, &rawError)};
    XcbReply<xcb_generic_error_t> originError{rawError};
    if (!geometry || geometryError || !origin || originError)
        return false;

    // The X border lies outside the window's own size.
    const int border = geometry->border_width;
    QRect rect(origin->dst_x - border, origin->dst_y - border, geometry->width + 2 * border,
               geometry->height + 2 * border);

    // _NET_FRAME_EXTENTS: left, right, top, bottom of the decorations the window manager adds.
    QVector<quint32> extents;
    if (readCardinals(c, xWindow, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4, &extents)
        && extents.size() == 4)
        rect.adjust(-extent(extents[0]), -extent(extents[2]), extent(extents[1]), extent(extents[3]));
    *frame = rect;
    return true;
}

QRect trayIconGeometry(const QSystemTrayIcon& icon)
{
    const QRect reported = icon.geometry();
    xcb_connection_t* c = connection();
    if (!c || reported.isEmpty())
        return reported;
    // With several tray icons in the process there is no telling which window is `icon`'s; then
    // Qt's answer is all there is.
    const QVector<const QWidget*> trayWindows = qtTrayWindows();
    if (trayWindows.size() != 1)
        return reported;
    const QWidget* trayWindow = trayWindows.first();
    XcbReply<xcb_translate_coordinates_reply_t> origin{xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(trayWindow->internalWinId()), rootWindow(), 0, 0),
        nullptr)};
    if (!origin)
        return reported;
    const qreal ratio = trayWindow->devicePixelRatioF();
    return QRect(QPoint(qRound(origin->dst_x / ratio), qRound(origin->dst_y / ratio)), reported.size());
}

bool isXEmbedTrayIcon(const QSystemTrayIcon& icon)
{
    // Qt picks the protocol for all its icons at once, so any XEmbed window of the process tells.
    return icon.isVisible() && !qtTrayWindows().isEmpty();
}

} // namespace Desktop
