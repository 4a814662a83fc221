# An assistive client that listens as a screen reader does, for the
# benchmark's display cases: it turns the screen reader on for the session,
# registers for text changes and focus events, and keeps what the receive
# area (the read-only multi-line text) announces as inserted.
#
# Standard output: "READY" once registered; after "done LENGTH" on standard
# input, when that many units were announced (or nothing came for a while),
# one line "REPORT key=value ...". Standard input closed: it ends.
import hashlib
import sys
import time

from gi.repository import Gio, GLib


def enable_screen_reader():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled",
                                         GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, 10000, None)


enable_screen_reader()
import pyatspi  # noqa: E402  (after the switch: it connects to the bus it starts)


class Listener:
    def __init__(self):
        self.sources = {}        # id -> (accessible, is the receive area)
        self.area = None
        self.inserts = 0         # insert events of the area
        self.deletes = 0
        self.other_text = 0      # text events of other objects
        self.focus = 0
        self.length = 0          # units the area holds by what it announced
        self.bad_offsets = 0     # inserts not at the announced end
        self.digest = hashlib.md5()
        self.max_insert = 0
        self.last_insert_ns = 0  # CLOCK_MONOTONIC, as the flood's go and done
        self.last_event = time.monotonic()
        self.target = None
        self.asked_at = 0.0

    def is_area(self, source):
        key = id(source)
        known = self.sources.get(key)
        if known is None:
            try:
                states = source.getState()
                area = states.contains(pyatspi.STATE_MULTI_LINE) and \
                    not states.contains(pyatspi.STATE_EDITABLE)
            except Exception:
                area = False
            known = (source, area)
            self.sources[key] = known
        return known[1]

    def on_text(self, event):
        self.last_event = time.monotonic()
        if not self.is_area(event.source):
            self.other_text += 1
            return
        self.area = event.source
        text = event.any_data if isinstance(event.any_data, str) else ""
        if event.type.startswith("object:text-changed:insert"):
            self.inserts += 1
            self.last_insert_ns = time.monotonic_ns()
            if event.detail1 != self.length:
                self.bad_offsets += 1
            self.length += len(text)
            self.max_insert = max(self.max_insert, len(text))
            self.digest.update(text.encode("utf-8", "surrogatepass"))
        elif event.type.startswith("object:text-changed:delete"):
            self.deletes += 1
            if event.detail1 == 0 and event.detail2 >= self.length:
                # A clear: what follows is the whole text again.
                self.length = 0
                self.digest = hashlib.md5()
            else:
                self.bad_offsets += 1
                self.length -= event.detail2

    def on_focus(self, event):
        self.focus += 1

    def report(self):
        count, tail = -1, ""
        if self.area is not None:
            try:
                text = self.area.queryText()
                count = text.characterCount
                tail = text.getText(max(0, count - 4096), count)
            except Exception as e:
                print("reading the area back failed: %s" % e, file=sys.stderr)
        tail_md5 = hashlib.md5(tail.encode("utf-8", "surrogatepass")).hexdigest()
        print("REPORT inserts=%d deletes=%d other_text=%d focus=%d length=%d bad_offsets=%d "
              "md5=%s max_insert=%d read_count=%d tail_md5=%s tail_len=%d last_insert_ns=%d"
              % (self.inserts, self.deletes, self.other_text, self.focus, self.length,
                 self.bad_offsets, self.digest.hexdigest(), self.max_insert, count,
                 tail_md5, len(tail), self.last_insert_ns), flush=True)

    def on_stdin(self, channel, condition):
        line = sys.stdin.readline()
        if not line:
            pyatspi.Registry.stop()
            return False
        parts = line.split()
        if len(parts) == 2 and parts[0] == "done":
            self.target = int(parts[1])
            self.asked_at = time.monotonic()
            GLib.timeout_add(50, self.check_done)
        return True

    def check_done(self):
        now = time.monotonic()
        if self.length >= self.target or now - self.last_event > 3 or now - self.asked_at > 120:
            self.report()
            return False
        return True


listener = Listener()
pyatspi.Registry.registerEventListener(listener.on_text, "object:text-changed:insert",
                                       "object:text-changed:delete")
pyatspi.Registry.registerEventListener(listener.on_focus, "focus:",
                                       "object:state-changed:focused")
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, listener.on_stdin)
print("READY", flush=True)
pyatspi.Registry.start()
