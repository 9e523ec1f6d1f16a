#!/usr/bin/python3
"""What a screen reader hears of a demo installation.

Starts a virtual X server (Xvfb), a private D-Bus session bus and the
accessibility bus of at-spi2-core, then the wizard's pages through
screen_reader_run (a demo installation from the password page's Finish),
and listens to the accessibility events as a screen reader (Orca) does,
through libatspi. The result box is closed through its OK button's action,
as a user of a screen reader would.

Asserted, for a successful and for a failed run:
  1. the focus goes to the wait page's status line (a status bar) and stays
     there while the run goes on: every change of the status line comes
     while it has the focus, the first of them after the focus came;
  2. every step of the run is said: for each row of the progress page a
     name change of the focused status line names the step;
  3. the run's texts are said as they come (the status line's name changes
     to "Downloading latest l-tevro-server..."), and the last of them
     before the result box says the run's end;
  4. the progress bar is named by what it downloads, the live log and the
     output of the failed command are named, the window's name says the
     program and the page's purpose, Details is a button that can be
     expanded, collapsed at first and expanded by its action;
  5. the result box is read: an alert becomes the active window, its text
     holds the verdict ("Installation of tevro 4.3 successful!" or
     "failed!") and the places of the log files, and the focus is on its OK
     button.

Usage: test_screen_reader.py SCREEN_READER_RUN
Exit status 0 when all holds, 1 otherwise, 77 (skipped) without root.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback


def start_services(work):
    """Xvfb, the session bus and the accessibility bus; returns their processes and environment."""
    env = dict(os.environ)
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    env["XDG_RUNTIME_DIR"] = runtime  # the accessibility bus's socket goes there
    env.pop("WAYLAND_DISPLAY", None)
    procs = []
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    procs.append(xvfb)
    os.close(write_fd)
    with os.fdopen(read_fd) as display:
        number = display.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    env["DISPLAY"] = ":" + number
    read_fd, write_fd = os.pipe()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=%d" % write_fd],
                           pass_fds=(write_fd,), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True)
    procs.append(bus)
    os.close(write_fd)
    with os.fdopen(read_fd) as address:
        env["DBUS_SESSION_BUS_ADDRESS"] = address.readline().strip()
    if not env["DBUS_SESSION_BUS_ADDRESS"]:
        raise RuntimeError("the session bus did not start")
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    procs.append(launcher)
    for _ in range(100):
        ask = subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply", "/org/a11y/bus",
                              "org.a11y.Bus.GetAddress"], env=env, capture_output=True, text=True)
        if ask.returncode == 0 and "unix:" in ask.stdout:
            break
        time.sleep(0.1)
    else:
        raise RuntimeError("the accessibility bus did not start")
    return procs, env


def stop(procs):
    """Ends the processes this test started, each with the session it leads."""
    for proc in reversed(procs):
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
    for proc in reversed(procs):
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


class Listener:
    """Records the events a screen reader acts on, in their order.

    Only what the events carry is kept while the run goes on (the source
    object, the inserted text); a screen reader's questions to the program
    (the role and name of an object) are asked only for the focus and for
    the windows that become active, as they would be.
    """

    TYPES = ["focus:", "object:state-changed:focused", "object:property-change:accessible-name",
             "object:text-changed:insert", "window:activate"]

    def __init__(self, Atspi, on_alert):
        self.events = []
        self.focused = None  # the object that has the focus
        self.focused_role = ""
        self.on_alert = on_alert
        self.listener = Atspi.EventListener.new(self.heard)
        for kind in self.TYPES:
            self.listener.register(kind)

    def heard(self, event):
        kind = event.type
        source = event.source
        entry = {"type": kind, "source": source, "text": ""}
        try:
            if kind.startswith("focus:") or (kind.startswith("object:state-changed:focused") and event.detail1 == 1):
                self.focused = source
                self.focused_role = source.get_role_name()
                entry["role"] = self.focused_role
                entry["name"] = source.get_name()
            elif kind.startswith("object:text-changed:insert"):
                entry["text"] = event.any_data if isinstance(event.any_data, str) else ""
            elif kind.startswith("window:activate"):
                entry["role"] = source.get_role_name()
                if entry["role"] == "alert":
                    self.on_alert(source)
        except Exception:  # an object gone meanwhile
            return
        entry["focused"] = self.focused
        self.events.append(entry)


def descendants(obj, depth=0):
    if obj is None or depth > 12:
        return
    yield obj
    for i in range(obj.get_child_count()):
        yield from descendants(obj.get_child_at_index(i), depth + 1)


def texts_of(Atspi, obj):
    out = []
    for node in descendants(obj):
        name = node.get_name() or ""
        if name:
            out.append(name)
        if "Text" in node.get_interfaces():
            out.append(Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)))
    return "\n".join(out)


def find(root, predicate):
    for node in descendants(root):
        try:
            if predicate(node):
                return node
        except Exception:
            continue
    return None


def spoken(text):
    """A text as it is spoken: without the word joiners, line breaks as blanks."""
    return " ".join(text.replace("\u2060", "").replace("\u2029", " ").replace("\n", " ").split())


def look_at_the_wait_page(Atspi, alert):
    """What the wait page offers a screen reader while the result box is up."""
    seen = {}
    app = alert.get_application()
    for i in range(app.get_child_count()):
        window = app.get_child_at_index(i)
        if window is None or find(window, lambda n: n.get_role_name() == "status bar") is None:
            continue
        seen["window"] = window.get_name()
        bar = find(window, lambda n: n.get_role_name() == "progress bar")
        seen["bar"] = bar.get_name() if bar is not None else None
        details = find(window, lambda n: n.get_role_name() in ("toggle button", "push button", "check box") and
                       spoken(n.get_name() or "") == "Details")
        if details is not None:
            # Opened through its action as a screen reader's user would: its
            # state follows. (The toolkit of Debian 12 knows no toggle-button
            # role; a button that can be expanded is the nearest.)
            states = details.get_state_set()
            before = (states.contains(Atspi.StateType.EXPANDABLE), states.contains(Atspi.StateType.EXPANDED))
            names = [Atspi.Action.get_action_name(details, k) for k in range(Atspi.Action.get_n_actions(details))]
            Atspi.Action.do_action(details, names.index("Toggle") if "Toggle" in names else 0)
            after = details.get_state_set().contains(Atspi.StateType.EXPANDED)
            seen["details"] = (details.get_role_name(),) + before + (after,)
        seen["texts"] = [n.get_name() for n in descendants(window) if n.get_role_name() == "text"]
    return seen


def run_once(Atspi, GLib, driver, env, kind):
    """One run of the driver while listening; returns the failures and the driver's output."""
    failures = []
    alert = {}

    def read_and_close(source):
        # The box is read first, and the wait page behind it looked at.
        # Whatever goes wrong in looking, the box is closed: the run ends and
        # says why instead of waiting for its time-out.
        try:
            alert["text"] = texts_of(Atspi, source)
            alert["page"] = look_at_the_wait_page(Atspi, source)
        except Exception:  # noqa: BLE001 - a failure of the check, reported below
            alert["error"] = traceback.format_exc()

        def press():
            button = find(source, lambda n: n.get_role_name() == "push button")
            if button is None:
                return True  # not there yet
            Atspi.Action.do_action(button, 0)
            return False

        GLib.timeout_add(500, press)

    listener = Listener(Atspi, read_and_close)
    proc = subprocess.Popen([driver, kind], env=env, stdout=subprocess.PIPE, text=True)
    loop = GLib.MainLoop()
    deadline = time.time() + 240

    def watch():
        if proc.poll() is not None or time.time() > deadline:
            loop.quit()
            return False
        return True

    GLib.timeout_add(100, watch)
    loop.run()
    if proc.poll() is None:
        proc.kill()
        failures.append("the run did not end within 240 s")
    out = proc.communicate()[0]
    if proc.returncode != 0:
        failures.append("the driver ended with %s" % proc.returncode)
        return failures, out
    steps = [line[len("step: "):] for line in out.splitlines() if line.startswith("step: ")]
    events = listener.events

    # 1. The focus on the status line, and every change of it while it has the focus.
    focus = [i for i, e in enumerate(events) if e.get("role") == "status bar"]
    status_line = events[focus[0]]["source"] if focus else None
    said = [(i, spoken(e["text"])) for i, e in enumerate(events)
            if e["type"].startswith("object:text-changed:insert") and status_line is not None and
            e["source"] == status_line]
    if status_line is None:
        failures.append("the status line never had the focus")
    elif not said:
        failures.append("the status line never changed")
    else:
        if said[0][0] < focus[0]:
            failures.append("the status line changed before it had the focus")
        unfocused = [text for i, text in said if events[i]["focused"] != status_line]
        if unfocused:
            failures.append("status changes without the focus on the status line: %r" % unfocused[:3])
        names = [i for i, e in enumerate(events) if e["type"].startswith("object:property-change:accessible-name")
                 and e["source"] == status_line]
        if len(names) < len(steps):
            failures.append("fewer name changes of the status line (%d) than steps (%d)" % (len(names), len(steps)))
    texts = [text for _, text in said]

    # 2. Every step said.
    if not steps:
        failures.append("the driver listed no steps")
    for step in steps:
        if not any(step in text for text in texts):
            failures.append("step not said: %r" % step)
    # 3. The run's texts, the end among them.
    if not any(text.startswith("Downloading latest l-tevro-server") for text in texts):
        failures.append("the run's text about the download was not said")
    if kind == "failure" and not any(text.startswith("Installation failed.") for text in texts):
        failures.append("the failed run's end was not said")

    if "error" in alert:
        failures.append("looking at the result box and the page failed: %s" % alert["error"])
    # 4. The names of the wait page's parts.
    page = alert.get("page", {})
    window = page.get("window") or ""
    if "tevro-Corvane Gui" not in window or "installation progress" not in window:
        failures.append("the window's name does not say the program and the purpose: %r" % window)
    bar = page.get("bar") or ""
    if not (bar.startswith("Download: ") and (bar.endswith(".tevro") or bar.endswith(".tar.gz") or bar.endswith("/"))):
        failures.append("the progress bar is not named by its download: %r" % bar)
    details = page.get("details")
    if details is None or details[0] not in ("push button", "toggle button") or details[1:] != (True, False, True):
        failures.append("Details is not a button that is expanded by its action: %r" % (details,))
    for name in ("Live log of the installation", "Output of the command that failed:"):
        if name not in page.get("texts", []):
            failures.append("no text box named %r: %r" % (name, page.get("texts")))

    # 5. The result box read.
    verdict = "Installation of tevro 4.3 %s!" % ("successful" if kind == "success" else "failed")
    box = spoken(alert.get("text", ""))
    if verdict not in box or "You can find the log files here:" not in box:
        failures.append("the result box was not read with the verdict: %r" % box)
    alerts = [i for i, e in enumerate(events) if e["type"].startswith("window:activate") and e.get("role") == "alert"]
    if not alerts or not any(e.get("role") == "push button" and e.get("name") == "OK" for e in events[alerts[-1]:]):
        failures.append("the focus did not go to the result box's OK")
    return failures, out


def main():
    if os.geteuid() != 0:
        print("skipped: needs root (the run's su must ask for no password)")
        return 77
    driver = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tevro-screen-reader.")
    procs = []
    try:
        procs, env = start_services(work)
        env["QT_QPA_PLATFORM"] = "xcb"
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["LANG"] = "en_US.UTF-8"
        # In the sanitizer build: libxkbcommon-x11 copies the X server's
        # keymap names with strndup from buffers that no NUL ends, which the
        # strict string checks take for an overflow; the X keyboard set-up
        # outside the project is the only place that does so.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        # libatspi finds the buses through the environment it starts with.
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[key] = env[key]
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
        Atspi.init()
        failed = False
        for kind in ("success", "failure"):
            failures, out = run_once(Atspi, GLib, driver, env, kind)
            print("%s run: %s" % (kind, "heard as it should be" if not failures else "FAILED"))
            for failure in failures:
                print("  " + failure)
            if failures:
                print(out)
                failed = True
        return 1 if failed else 0
    finally:
        stop(procs)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
