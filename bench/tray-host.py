#!/usr/bin/python3
"""A panel's side of the StatusNotifierItem protocol on the session bus, for
the benchmark: applications find a tray host here, and their icons can be
clicked the way a panel does.

    tray-host.py serve              holds the watcher's name until SIGTERM; prints
                                    each item's bus name on stdout as it registers
    tray-host.py click SERVICE      one left click on that item's icon
    tray-host.py menu SERVICE LABEL chooses the item's menu entry with that label
"""

import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""


def serve():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    items = []

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            # An item names its bus service, or only its object path (then the sender is the service).
            service = parameters.unpack()[0]
            items.append(sender if service.startswith("/") else service)
            print(items[-1], flush=True)
            connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (items[-1],)))
        invocation.return_value(None)

    def on_get(_connection, _sender, _path, _interface, name):
        return {
            "RegisteredStatusNotifierItems": GLib.Variant("as", items),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0),
        }[name]

    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
    loop = GLib.MainLoop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signum, loop.quit)
    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE, None, lambda *_: loop.quit())
    loop.run()


def click(service):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.call_sync(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                  GLib.Variant("(ii)", (0, 0)), None, Gio.DBusCallFlags.NONE, 5000, None)


def choose_menu_entry(service, label):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def call(path, interface, method, arguments, reply_type=None):
        return bus.call_sync(service, path, interface, method, arguments, reply_type, Gio.DBusCallFlags.NONE,
                             5000, None).unpack()

    menu = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")))[0]
    # The menu is filled just before it opens.
    call(menu, "com.canonical.dbusmenu", "AboutToShow", GLib.Variant("(i)", (0,)))
    _, (_, _, entries) = call(menu, "com.canonical.dbusmenu", "GetLayout", GLib.Variant("(iias)", (0, 1, [])))
    for entry_id, properties, _ in entries:
        if properties.get("label") == label:
            call(menu, "com.canonical.dbusmenu", "Event",
                 GLib.Variant("(isvu)", (entry_id, "clicked", GLib.Variant("i", 0), 0)))
            return
    sys.exit(f"tray-host: no menu entry {label!r}")


if __name__ == "__main__":
    if sys.argv[1:2] == ["serve"]:
        serve()
    elif len(sys.argv) == 3 and sys.argv[1] == "click":
        click(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "menu":
        choose_menu_entry(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
