#!/usr/bin/python3
"""A system prompter that answers gnome-keyring-daemon's prompts by script.

gnome-keyring-daemon asks the user (to choose a password for a new keyring,
to unlock one) through the system prompter on the session bus, the name
org.gnome.keyring.SystemPrompter. This one answers every prompt the same way,
after an optional delay:

  scripted-prompter.py cancel               the user cancels
  scripted-prompter.py accept PASSWORD      the user types PASSWORD and continues

It prints "ready" once it owns the name, and "prompt TYPE" for every prompt it
is asked to show, so a test can count them. Secrets cross as the real prompter
sends them, through Gcr's secret exchange.
"""

import argparse
import sys

import gi

gi.require_version("Gcr", "3")
from gi.repository import Gcr, Gio, GLib  # noqa: E402

BUS_NAME = "org.gnome.keyring.SystemPrompter"
PATH = "/org/gnome/keyring/Prompter"
CALLBACK_INTERFACE = "org.gnome.keyring.internal.Prompter.Callback"
INTERFACE_XML = """
<node>
  <interface name="org.gnome.keyring.internal.Prompter">
    <method name="BeginPrompting">
      <arg name="callback" type="o" direction="in"/>
    </method>
    <method name="PerformPrompt">
      <arg name="callback" type="o" direction="in"/>
      <arg name="type" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="in"/>
      <arg name="exchange" type="s" direction="in"/>
    </method>
    <method name="StopPrompting">
      <arg name="callback" type="o" direction="in"/>
    </method>
  </interface>
</node>
"""


def say(line):
    print(line, flush=True)


class Prompter:
    def __init__(self, answer, password, delay_ms):
        self.answer = answer
        self.password = password
        self.delay_ms = delay_ms
        self.exchanges = {}  # (sender, callback path) -> Gcr.SecretExchange
        self.connection = None

    def call_back(self, sender, path, method, parameters):
        self.connection.call(sender, path, CALLBACK_INTERFACE, method, parameters, None,
                             Gio.DBusCallFlags.NO_AUTO_START, -1, None, None)

    def ready(self, sender, path, reply, secret):
        exchange = self.exchanges.get((sender, path))
        if exchange is None:
            return GLib.SOURCE_REMOVE
        sent = exchange.send(secret, -1)
        self.call_back(sender, path, "PromptReady", GLib.Variant("(sa{sv}s)", (reply, {}, sent)))
        return GLib.SOURCE_REMOVE

    def on_call(self, connection, sender, _path, _interface, method, parameters, invocation):
        callback = parameters.unpack()[0]
        key = (sender, callback)
        if method == "BeginPrompting":
            exchange = Gcr.SecretExchange.new(None)
            self.exchanges[key] = exchange
            invocation.return_value(None)
            self.call_back(sender, callback, "PromptReady", GLib.Variant("(sa{sv}s)", ("", {}, exchange.begin())))
        elif method == "PerformPrompt":
            _, kind, _properties, received = parameters.unpack()
            exchange = self.exchanges.get(key)
            if exchange is None or not exchange.receive(received):
                invocation.return_dbus_error("org.freedesktop.DBus.Error.InvalidArgs", "no prompt begun")
                return
            invocation.return_value(None)
            say("prompt " + kind)
            accept = self.answer == "accept"
            reply = "yes" if accept else "no"
            secret = self.password if accept and kind == "password" else None
            GLib.timeout_add(self.delay_ms, self.ready, sender, callback, reply, secret)
        elif method == "StopPrompting":
            self.exchanges.pop(key, None)
            invocation.return_value(None)
            self.call_back(sender, callback, "PromptDone", GLib.Variant("()", ()))

    def on_bus(self, connection, _name):
        self.connection = connection
        info = Gio.DBusNodeInfo.new_for_xml(INTERFACE_XML).interfaces[0]
        connection.register_object(PATH, info, self.on_call, None, None)

    def on_name(self, _connection, _name):
        say("ready")

    def on_name_lost(self, _connection, _name):
        say("name lost")
        sys.exit(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("answer", choices=["accept", "cancel"])
    parser.add_argument("password", nargs="?", default="")
    parser.add_argument("--delay-ms", type=int, default=0, help="how long the user takes to answer")
    args = parser.parse_args()
    prompter = Prompter(args.answer, args.password, args.delay_ms)
    Gio.bus_own_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameOwnerFlags.NONE, prompter.on_bus, prompter.on_name,
                     prompter.on_name_lost)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
