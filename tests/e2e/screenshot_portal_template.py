"""python3-dbusmock template: a stand-in for the desktop's screenshot portal on a private
session bus (org.freedesktop.portal.Screenshot on org.freedesktop.portal.Desktop).

Screenshot(parent_window, options) makes the Request object at the documented path
/org/freedesktop/portal/desktop/request/SENDER/TOKEN (SENDER: the caller's unique name without
':' and with '_' for '.'; TOKEN: the caller's handle_token) and emits its Response signal before
the method returns, as a portal that answers at once may: a caller that subscribes only after
the call misses it. Parameters (JSON, with -p):

    response: 0 (success, with "uri"), 1 (cancelled), 2 (other), or null (never answers)
    uri: the uri answered with response 0
    record: a file that gets one JSON line per call: the caller, its arguments with their
            D-Bus types, and the handle answered
    own_handle: true to behave as portals older than the documented path did: the Request
            object gets a path of the portal's own choosing, and Response comes a moment
            after the method has returned
"""

import json

import dbus
from gi.repository import GLib

from dbusmock import mockobject

BUS_NAME = "org.freedesktop.portal.Desktop"
MAIN_OBJ = "/org/freedesktop/portal/desktop"
MAIN_IFACE = "org.freedesktop.portal.Screenshot"
SYSTEM_BUS = False

REQUEST_IFACE = "org.freedesktop.portal.Request"


def load(mock, parameters):
    mock.portal_response = parameters.get("response", 0)
    mock.portal_uri = parameters.get("uri", "")
    mock.portal_record = parameters.get("record", "")
    mock.portal_own_handle = bool(parameters.get("own_handle", False))
    mock.portal_serial = 0
    mock.AddProperties(MAIN_IFACE, {"version": dbus.UInt32(2)})


def _typed(value):
    """A D-Bus value as [type name, plain value], so that a test sees a bool sent as an int."""
    kinds = ((dbus.Boolean, "boolean", bool), (dbus.String, "string", str),
             (dbus.ObjectPath, "object_path", str), (dbus.UInt32, "uint32", int),
             (dbus.Int32, "int32", int))
    for kind, name, plain in kinds:
        if isinstance(value, kind):
            return [name, plain(value)]
    return [type(value).__name__, repr(value)]


@dbus.service.method(MAIN_IFACE, in_signature="sa{sv}", out_signature="o",
                     sender_keyword="sender")
def Screenshot(self, parent_window, options, sender=None):
    self.portal_serial += 1
    token = str(options.get("handle_token", f"stand_in_{self.portal_serial}"))
    if self.portal_own_handle:
        handle = f"{MAIN_OBJ}/request/stand_in/{self.portal_serial}"
    else:
        handle = MAIN_OBJ + "/request/" + sender.lstrip(":").replace(".", "_") + "/" + token
    if self.portal_record:
        entry = {
            "sender": str(sender),
            "parent_window": _typed(parent_window),
            "options": {str(key): _typed(value) for key, value in options.items()},
            "handle": handle,
        }
        with open(self.portal_record, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")
    self.AddObject(handle, REQUEST_IFACE, {}, [("Close", "", "", "")])
    if self.portal_response is not None:
        results = {}
        if self.portal_response == 0:
            results["uri"] = dbus.String(self.portal_uri, variant_level=1)

        def respond():
            mockobject.objects[handle].EmitSignal(
                REQUEST_IFACE, "Response", "ua{sv}",
                [dbus.UInt32(self.portal_response), dbus.Dictionary(results, signature="sv")])
            return False

        if self.portal_own_handle:
            GLib.timeout_add(300, respond)
        else:
            respond()
    return dbus.ObjectPath(handle)
