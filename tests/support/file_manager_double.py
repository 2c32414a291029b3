#!/usr/bin/env python3
"""A stand-in file manager on the session bus named by DBUS_SESSION_BUS_ADDRESS, for tests.

It owns org.freedesktop.FileManager1 and appends each ShowItems call to the log file as one JSON
line {"uris": [...], "startup_id": "..."}; the other methods of the interface are answered and
not logged. Prints "READY" once it owns the name.
"""

import argparse
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties">
      <arg type="as" direction="in"/><arg type="s" direction="in"/>
    </method>
  </interface>
</node>
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    options = parser.parse_args()
    loop = GLib.MainLoop()
    interface = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]

    def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
        if method == "ShowItems":
            uris, startup_id = parameters.unpack()
            with open(options.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"uris": uris, "startup_id": startup_id}) + "\n")
        invocation.return_value(None)

    def on_bus(connection, _name):
        connection.register_object("/org/freedesktop/FileManager1", interface, on_call)

    def on_name(_connection, _name):
        print("READY", flush=True)

    def on_lost(_connection, _name):
        print("the name org.freedesktop.FileManager1 could not be owned", file=sys.stderr)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1",
                     Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
