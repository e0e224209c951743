"""A connection of the test's own to the X server: server grabs, whole-screen pictures and
synthetic input in the order the test chooses, without starting a program each time."""

import ctypes

from harness_basics import HarnessError
from pictures import Picture


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
                ("window_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("screen", ctypes.c_void_p)]


_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_x_errors = []


@_X_ERROR_HANDLER
def _note_x_error(_display, _event):
    # Xlib's own handler ends the process; a window that went meanwhile is no reason to.
    _x_errors.append(True)
    return 0


# X key names for the modifiers of xdotool's chords ("ctrl+z").
_MODIFIER_KEYS = {"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L", "super": "Super_L"}


class XConnection:
    """Xlib (libX11 with the XTEST extension of libXtst) through ctypes, on one display."""

    _ZPIXMAP, _LSB_FIRST, _REVERT_TO_PARENT = 2, 0, 2
    _INCLUDE_INFERIORS, _XA_PIXMAP, _PROP_MODE_REPLACE = 1, 20, 0

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        x11, xtst = self.x11, self.xtst
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_ulong]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XSetErrorHandler.restype = ctypes.c_void_p
        x11.XSetErrorHandler.argtypes = [_X_ERROR_HANDLER]
        for name in ("XGrabServer", "XUngrabServer", "XFlush", "XCloseDisplay"):
            getattr(x11, name).argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                              ctypes.c_ulong]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_int, ctypes.c_ulong]
        pointer, ulong = ctypes.c_void_p, ctypes.c_ulong
        x11.XQueryTree.argtypes = [pointer, ulong, ctypes.POINTER(ulong), ctypes.POINTER(ulong),
                                   ctypes.POINTER(ctypes.POINTER(ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XGetWindowAttributes.argtypes = [pointer, ulong,
                                             ctypes.POINTER(_XWindowAttributes)]
        x11.XInternAtom.restype = ulong
        x11.XInternAtom.argtypes = [pointer, ctypes.c_char_p, ctypes.c_int]
        x11.XGetWindowProperty.argtypes = [
            pointer, ulong, ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ulong,
            ctypes.POINTER(ulong), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ulong),
            ctypes.POINTER(ulong), ctypes.POINTER(ctypes.c_void_p)]
        x11.XSetWindowBackground.argtypes = [pointer, ulong, ulong]
        x11.XClearWindow.argtypes = [pointer, ulong]
        x11.XDefaultScreen.argtypes = [pointer]
        x11.XDefaultDepth.argtypes = [pointer, ctypes.c_int]
        x11.XCreatePixmap.restype = ulong
        x11.XCreatePixmap.argtypes = [pointer, ulong, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
        x11.XFreePixmap.argtypes = [pointer, ulong]
        x11.XCreateGC.restype = pointer
        x11.XCreateGC.argtypes = [pointer, ulong, ulong, pointer]
        x11.XSetSubwindowMode.argtypes = [pointer, pointer, ctypes.c_int]
        x11.XFreeGC.argtypes = [pointer, pointer]
        x11.XCopyArea.argtypes = [pointer, ulong, ulong, pointer, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
        x11.XChangeProperty.argtypes = [pointer, ulong, ulong, ulong, ctypes.c_int, ctypes.c_int,
                                        pointer, ctypes.c_int]
        self._background = 0  # the pixmap publish_background() named, if any
        x11.XSetErrorHandler(_note_x_error)
        self.display = x11.XOpenDisplay(display.encode())
        if not self.display:
            raise HarnessError(f"cannot open the X display {display}")
        self.root = x11.XDefaultRootWindow(self.display)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)  # a grab of ours ends with the connection
            self.display = None

    def grab(self):
        """Holds back every other client; answers once the grab is in force, which is after
        any grab another client holds has ended."""
        self.x11.XGrabServer(self.display)
        self.x11.XSync(self.display, 0)

    def ungrab(self):
        """Lets the other clients on. No answer is awaited: a stopped client whose queued
        requests grab the server next must not keep us waiting."""
        self.x11.XUngrabServer(self.display)
        self.x11.XFlush(self.display)

    def image(self, width, height):
        """The root window's pixels as a Picture (a 24-bit screen)."""
        image = self.x11.XGetImage(self.display, self.root, 0, 0, width, height,
                                   ctypes.c_ulong(-1).value, self._ZPIXMAP)
        if not image:
            raise HarnessError("the X server gave no picture of the screen")
        try:
            ximage = image.contents
            layout = (ximage.bits_per_pixel, ximage.byte_order,
                      (ximage.red_mask, ximage.green_mask, ximage.blue_mask))
            if layout != (32, self._LSB_FIRST, (0xFF0000, 0xFF00, 0xFF)):
                raise HarnessError(f"a screen of another pixel layout: {layout}")
            stride = ximage.bytes_per_line
            pixels = ctypes.string_at(ximage.data, stride * height)
        finally:
            self.x11.XFree(image.contents.data)
            self.x11.XFree(image)
        return Picture.from_xrgb(width, height, pixels, stride)

    def _title(self, window):
        """The window's WM_NAME, the title xdotool's --name matches (Qt adds the program's
        name to _NET_WM_NAME)."""
        ulong = ctypes.c_ulong
        kind, format_, count, left = ulong(), ctypes.c_int(), ulong(), ulong()
        data = ctypes.c_void_p()
        name = 39  # XA_WM_NAME
        if self.x11.XGetWindowProperty(self.display, window, name, 0, 1024, 0, 0,
                                       ctypes.byref(kind), ctypes.byref(format_),
                                       ctypes.byref(count), ctypes.byref(left),
                                       ctypes.byref(data)) != 0 or not data.value:
            return None
        try:
            return ctypes.string_at(data.value, count.value).decode("utf-8", "replace")
        finally:
            self.x11.XFree(data)

    def window_areas(self, title):
        """(x, y, width, height) of each viewable window titled exactly `title` (WM_NAME),
        sorted: what xdotool finds for Desktop.window_areas(), on this connection."""
        return sorted(area for area, _ in self.windows(title))

    def windows(self, title):
        """((x, y, width, height), window id) of each viewable window titled `title`."""
        found = []
        self._collect_areas(self.root, 0, 0, title, found)
        return found

    def top_windows(self, title):
        """(window id, viewable) of each child of the root window titled `title`, mapped or
        not: a window a window manager has not framed (yet), or never frames."""
        ulong = ctypes.c_ulong
        root, parent, count = ulong(), ulong(), ctypes.c_uint()
        children = ctypes.POINTER(ulong)()
        if not self.x11.XQueryTree(self.display, self.root, ctypes.byref(root),
                                   ctypes.byref(parent), ctypes.byref(children),
                                   ctypes.byref(count)):
            return []
        windows = [children[i] for i in range(count.value)]
        if children:
            self.x11.XFree(children)
        found = []
        for window in windows:
            attributes = _XWindowAttributes()
            if (self._title(window) == title and
                    self.x11.XGetWindowAttributes(self.display, window, ctypes.byref(attributes))):
                found.append((window, attributes.map_state == 2))
        return found

    def redirect_maps(self, on):
        """Takes (or gives back) the window manager's part on the root window: while on, the
        maps other clients ask for come to this connection and happen only by map()."""
        self.x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        substructure_redirect = 1 << 20
        self.x11.XSelectInput(self.display, self.root, substructure_redirect if on else 0)
        self.x11.XSync(self.display, 0)

    def map(self, window):
        """Maps `window`, as a window manager does when asked."""
        self.x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XMapWindow(self.display, window)
        self.x11.XSync(self.display, 0)

    def selection_owner(self, name):
        """The window that owns the selection `name` (an atom's name), or 0."""
        self.x11.XGetSelectionOwner.restype = ctypes.c_ulong
        self.x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        atom = self.x11.XInternAtom(self.display, name.encode(), 0)
        return self.x11.XGetSelectionOwner(self.display, atom)

    def has_property(self, window, name):
        """Whether `window` carries the property `name` (an atom's name)."""
        ulong = ctypes.c_ulong
        kind, format_, count, left = ulong(), ctypes.c_int(), ulong(), ulong()
        data = ctypes.c_void_p()
        atom = self.x11.XInternAtom(self.display, name.encode(), 0)
        if self.x11.XGetWindowProperty(self.display, window, atom, 0, 1, 0, 0,
                                       ctypes.byref(kind), ctypes.byref(format_),
                                       ctypes.byref(count), ctypes.byref(left),
                                       ctypes.byref(data)) != 0:
            return False
        if data.value:
            self.x11.XFree(data)
        return kind.value != 0

    def _collect_areas(self, parent, left, top, title, areas):
        """Adds the viewable windows titled `title` under `parent` (at (left, top) on the
        screen) to `areas`; a window manager's frames are looked into."""
        ulong = ctypes.c_ulong
        root, grandparent, count = ulong(), ulong(), ctypes.c_uint()
        children = ctypes.POINTER(ulong)()
        if not self.x11.XQueryTree(self.display, parent, ctypes.byref(root),
                                   ctypes.byref(grandparent), ctypes.byref(children),
                                   ctypes.byref(count)):
            return  # gone meanwhile
        windows = [children[i] for i in range(count.value)]
        if children:
            self.x11.XFree(children)
        for window in windows:
            attributes = _XWindowAttributes()
            if not self.x11.XGetWindowAttributes(self.display, window,
                                                 ctypes.byref(attributes)):
                continue  # gone meanwhile
            if attributes.map_state != 2:  # not IsViewable
                continue
            x, y = left + attributes.x, top + attributes.y
            if self._title(window) == title:
                areas.append(((x, y, attributes.width, attributes.height), window))
            else:
                self._collect_areas(window, x + attributes.border_width,
                                    y + attributes.border_width, title, areas)

    def fill_root(self, rgb):
        """Makes the desktop one colour, as xsetroot -solid does."""
        red, green, blue = rgb
        self.x11.XSetWindowBackground(self.display, self.root, red << 16 | green << 8 | blue)
        self.x11.XClearWindow(self.display, self.root)
        self.x11.XSync(self.display, 0)

    def publish_background(self, width, height):
        """Names what the desktop shows now as its background picture, as wallpaper setters do
        (a pixmap in _XROOTPMAP_ID and ESETROOT_PMAP_ID): a compositor draws that picture
        where no window covers the desktop, black where none is named. The pixmap lives as
        long as this connection."""
        x11, display = self.x11, self.display
        pixmap = x11.XCreatePixmap(display, self.root, width, height,
                                   x11.XDefaultDepth(display, x11.XDefaultScreen(display)))
        context = x11.XCreateGC(display, self.root, 0, None)
        x11.XSetSubwindowMode(display, context, self._INCLUDE_INFERIORS)
        x11.XCopyArea(display, self.root, pixmap, context, 0, 0, width, height, 0, 0)
        x11.XFreeGC(display, context)
        value = (ctypes.c_ulong * 1)(pixmap)
        for name in (b"_XROOTPMAP_ID", b"ESETROOT_PMAP_ID"):
            x11.XChangeProperty(display, self.root, x11.XInternAtom(display, name, 0),
                                self._XA_PIXMAP, 32, self._PROP_MODE_REPLACE, value, 1)
        if self._background:
            x11.XFreePixmap(display, self._background)
        self._background = pixmap
        x11.XSync(display, 0)

    def _keycode(self, name):
        keysym = self.x11.XStringToKeysym(_MODIFIER_KEYS.get(name.lower(), name).encode())
        code = self.x11.XKeysymToKeycode(self.display, keysym) if keysym else 0
        if not code:
            raise HarnessError(f"no key {name!r} on this keyboard")
        return code

    def key(self, keys, window=None):
        """Types key chords (xdotool's names: "ctrl+z Escape"), to `window` after focusing it."""
        if window is not None:
            self.x11.XSetInputFocus(self.display, window, self._REVERT_TO_PARENT, 0)
        for chord in keys.split():
            codes = [self._keycode(name) for name in chord.split("+")]
            for code in codes:
                self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
            for code in reversed(codes):
                self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)

    def click(self, x, y, button):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.xtst.XTestFakeButtonEvent(self.display, button, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.display, button, 0, 0)
        self.x11.XFlush(self.display)

