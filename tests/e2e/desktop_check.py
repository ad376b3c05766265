#!/usr/bin/python3
"""The program from outside, as a screen reader and a keyboard user meet it.

Runs the real program in the X server and session bus that scripts/test
starts, with an accessibility bus of its own, and checks what AT-SPI shows
(window roles, the list's description, the start screen picture's name, each
button's key) and what keys pressed through X do (Ctrl+Return starts and
stops, Return presses the focused button, the delay dialog's Return and
Escape, Ctrl+Q ends the program). Prints what it read; exits 0 when every
check held, 1 when one failed, 77 when the machine lacks a part.

    desktop_check.py PROGRAM
"""
import configparser
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid
import warnings

# libatspi 2.46 marks its interface getters deprecated without a replacement
# that every version has.
warnings.filterwarnings("ignore", category=DeprecationWarning)

SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
MARKER = "CHORUSDECK_DESKTOP_CHECK"

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(pred, timeout, what):
    end = time.monotonic() + timeout
    while True:
        try:
            value = pred()
        except TimeoutError:
            raise
        except Exception:  # noqa: BLE001 - the program is still coming up
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError(what)
        time.sleep(0.05)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    for var in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        if not os.environ.get(var):
            print(f"skip: {var} is not set (scripts/test provides it)")
            return SKIP
    if not (os.path.exists(LAUNCHER) and shutil.which("xdotool")):
        print("skip: at-spi2-core or xdotool missing (scripts/setup installs them)")
        return SKIP
    try:
        import gi
        gi.require_version("Atspi", "2.0")
    except (ImportError, ValueError):
        print("skip: python3-gi with Atspi 2.0 missing")
        return SKIP

    work = tempfile.mkdtemp(prefix="chorusdeck-desktop-check.")
    marker = str(uuid.uuid4())
    env = dict(os.environ)
    for var in ("AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME",
                "XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY", "LANGUAGE", "LC_ALL", "LC_MESSAGES"):
        env.pop(var, None)
    env.update({MARKER: marker, "HOME": os.path.join(work, "home"),
                "XDG_CONFIG_HOME": os.path.join(work, "config"),
                "XDG_RUNTIME_DIR": os.path.join(work, "runtime"), "LANG": "C.UTF-8",
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "SDL_AUDIODRIVER": "dummy"})
    for d in ("home", "config", "runtime"):
        os.makedirs(os.path.join(work, d), mode=0o700)
    settings = os.path.join(work, "config", "Tavenrook.conf")
    with open(settings, "w") as f:
        f.write("[Chorusdeck]\nShowAgain=0\n")  # the start screen shows
    song = os.path.join(work, "song.mp3")
    open(song, "wb").close()  # silent, but an entry to start and stop

    launcher = program_process = log = None
    try:
        launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], env=env, capture_output=True).returncode == 0,
            10, "the accessibility bus")
        # Bound to the accessibility bus only now that it runs.
        from gi.repository import Atspi

        log = open(os.path.join(work, "program.log"), "w+")
        program_process = subprocess.Popen([program, song], env=env, stderr=log)
        run_checks(Atspi, program_process, env, settings)
        # Once more, in German.
        if program_process.poll() is None:
            program_process.kill()
            program_process.wait()
        with open(settings, "w") as f:
            f.write("[Chorusdeck]\nShowAgain=1\n")
        german = dict(env, LANGUAGE="de", LANG="de_DE.UTF-8")
        program_process = subprocess.Popen([program], env=german, stderr=log)
        run_german_checks(Atspi, program_process, german)
    except TimeoutError as e:
        check(False, f"waited in vain for {e}")
        log.seek(0)
        print("the program said:\n" + log.read()[-2000:])
    finally:
        if program_process and program_process.poll() is None:
            program_process.kill()
            program_process.wait()
        if launcher:
            launcher.terminate()
            try:
                launcher.wait(5)
            except subprocess.TimeoutExpired:
                launcher.kill()
        end_marked(marker)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all held")
    return 1 if failures else 0


def end_marked(marker):
    """Ends what the accessibility bus started for this check (its daemon and
    registry detach from the launcher), found by the marker it inherited."""
    needle = f"{MARKER}={marker}".encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if needle in f.read().split(b"\0"):
                    os.kill(int(pid), signal.SIGTERM)
        except OSError:
            pass


def walk(acc, depth=0):
    yield acc, depth
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is not None and child.get_role_name() not in ("table cell", "list item"):
            yield from walk(child, depth + 1)


def find(root, name=None, role=None):
    for acc, _ in walk(root):
        if (name is None or acc.get_name() == name) and (role is None or acc.get_role_name() == role):
            return acc
    return None


def key_binding(acc):
    action = acc.get_action_iface()
    return action.get_key_binding(0) if action and action.get_n_actions() > 0 else None


def press(acc):
    action = acc.get_action_iface()
    for i in range(action.get_n_actions()):
        if action.get_action_name(i) == "Press":
            action.do_action(i)
            time.sleep(0.2)  # Qt presses 100 ms later
            return


def xdotool(*args, env):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                          timeout=10).stdout.strip()


def x_windows(title, pid, env):
    return xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", f"^{title}", env=env).split()


def x_window(title, pid, env):
    ids = x_windows(title, pid, env)
    return ids[-1] if ids else None


def keys(window, *names, env):
    xdotool("windowfocus", "--sync", window, env=env)
    for name in names:
        xdotool("key", name, env=env)
        time.sleep(0.15)


def stored(settings, key):
    parser = configparser.ConfigParser()
    parser.read(settings)
    return parser.get("Chorusdeck", key, fallback=None)


def application_of(Atspi, process):
    desktop = Atspi.get_desktop(0)

    def application():
        if process.poll() is not None:
            raise TimeoutError(f"the program, which ended with exit code {process.returncode}")
        for i in range(desktop.get_child_count()):
            a = desktop.get_child_at_index(i)
            if a is not None and a.get_process_id() == process.pid and a.get_child_count() > 0:
                return a
    try:
        app = wait_for(application, 15, "the program on the accessibility bus")
    except TimeoutError:
        seen = [(a.get_name(), a.get_process_id(), a.get_child_count())
                for a in (desktop.get_child_at_index(i) for i in range(desktop.get_child_count())) if a]
        print(f"on the accessibility bus: {seen}; program pid {process.pid}, exit code {process.poll()}")
        raise
    app.set_cache_mask(Atspi.Cache.NONE)
    return app


def run_german_checks(Atspi, process, env):
    app = application_of(Atspi, process)
    start = wait_for(lambda: find(app, "Wiedergabe starten", "push button"), 15, "the German main window")
    main_window = next(app.get_child_at_index(i) for i in range(app.get_child_count())
                       if find(app.get_child_at_index(i), "Wiedergabe starten"))
    captions = [a.get_name() for a, _ in walk(main_window) if a.get_role_name() == "push button"]
    print("German captions:", captions)
    check("Start Playing" not in captions and "Hilfe" in captions, "the buttons speak German")
    add = find(main_window, "MP3-Datei(en) hinzufügen", "push button")
    print(f"German tooltip: {add.get_description()!r}; start: {start.get_description()!r}")
    check(add.get_description() == "MP3-Datei(en) hinzufügen (Strg+O)", "the tooltip names the key in German")
    # A message box with Qt's own buttons: they come from Qt's translations.
    press(find(main_window, "Beispieldateien laden", "push button"))
    box = wait_for(lambda: find(app, role="alert"), 5, "the sample files question")
    buttons = [a.get_name() for a, _ in walk(box) if a.get_role_name() == "push button"]
    print("question buttons:", buttons)
    check("Ja" in buttons and "Nein" in buttons, "Qt's own buttons speak German (Ja, Nein)")
    press(find(box, "Nein", "push button") or find(box, "No", "push button"))
    wait_for(lambda: find(app, role="alert") is None, 5, "the question to close")
    window = wait_for(lambda: x_window("Chorusdeck", process.pid, env), 5, "the German main window on X")
    keys(window, "ctrl+q", env=env)
    try:
        check(process.wait(10) == 0, "Ctrl+Q ended the German program")
    except subprocess.TimeoutExpired:
        check(False, "Ctrl+Q ended the German program")


def run_checks(Atspi, process, env, settings):
    app = application_of(Atspi, process)

    # The start screen comes first, for four seconds.
    picture = wait_for(lambda: find(app, role="image"), 5, "the start screen picture")
    check(bool(picture.get_name()), f"start screen picture named: {picture.get_name()!r}")

    start = wait_for(lambda: find(app, "Start Playing", "push button"), 15, "the main window")
    main_window = next(app.get_child_at_index(i) for i in range(app.get_child_count())
                       if find(app.get_child_at_index(i), "Start Playing"))
    print("main window:", main_window.get_role_name(), repr(main_window.get_name()))
    check(main_window.get_role_name() == "frame", "main window is a frame")
    check(main_window.get_name() == "Chorusdeck", "main window is named Chorusdeck")

    lists = [a for a, _ in walk(main_window) if a.get_role_name() in ("tree", "tree table", "table", "list")]
    check(len(lists) == 1 and "Drag and drop files here." in (lists[0].get_description() or ""),
          "the list has its description: " + repr(lists[0].get_description() if lists else None))

    for caption, key in (("Add MP3 File(s)", "Ctrl+O"), ("Add All MP3 Files(s) In Folder", "Ctrl+Shift+O"),
                         ("Start Playing", "Ctrl+Return")):
        button = find(main_window, caption, "push button")
        print(f"button {caption!r}: key {key_binding(button)!r}, description {button.get_description()!r}")
        check(key_binding(button) == key, f"{caption}: key {key}")
        check(button.get_description() == f"{caption} ({key})", f"{caption}: tooltip names the key")

    window = wait_for(lambda: x_window("Chorusdeck", process.pid, env), 5, "the main window on X")
    keys(window, "ctrl+Return", env=env)
    wait_for(lambda: find(main_window, "Stop", "push button"), 5, "Ctrl+Return to start")
    stop = find(main_window, "Stop", "push button")
    check(key_binding(stop) == "Ctrl+Return", "the key stays with the caption \"Stop\"")
    check(stop.get_description() == "Stop (Ctrl+Return)", "the tooltip follows the caption")
    keys(window, "ctrl+Return", env=env)
    wait_for(lambda: find(main_window, "Start Playing", "push button"), 5, "Ctrl+Return to stop")
    check(True, "Ctrl+Return starts and stops")

    # Return presses the focused button: "Help" shows its message.
    find(main_window, "Help", "push button").get_component_iface().grab_focus()
    keys(window, "Return", env=env)
    box = wait_for(lambda: find(app, role="alert"), 5, "Return on the focused Help button")
    check(any("Questions?" in (a.get_name() or "") for a, _ in walk(box)), "Return pressed the focused Help")
    # The box has the program's title too: it is the other window so named.
    others = wait_for(lambda: [w for w in x_windows("Chorusdeck", process.pid, env) if w != window], 5,
                      "the message box on X")
    keys(others[-1], "Return", env=env)
    wait_for(lambda: find(app, role="alert") is None, 5, "the message box to close")

    # The delay dialog: a dialog; Return is OK, Escape is Cancel.
    press(find(main_window, "Add Delay Between Each Play", "push button"))
    dialog = wait_for(lambda: find(app, "Add Delay Between Each Play", "dialog"), 5,
                      "the delay dialog as a dialog")
    check(dialog.get_role_name() == "dialog", "delay dialog is a dialog")
    ok, cancel = find(dialog, "OK", "push button"), find(dialog, "Cancel", "push button")
    print(f"OK key {key_binding(ok)!r}, Cancel key {key_binding(cancel)!r}")
    check(key_binding(ok) == "Return", "OK: key Return")
    check(key_binding(cancel) == "Esc", "Cancel: key Esc")
    box_window = wait_for(lambda: x_window("Add Delay Between Each Play", process.pid, env), 5,
                          "the delay dialog on X")
    keys(box_window, "ctrl+a", "7", "Return", env=env)
    wait_for(lambda: find(app, "Add Delay Between Each Play", "dialog") is None, 5, "Return to close the dialog")
    check(stored(settings, "Text1") == "7", "Return in the delay dialog stored the delay (OK)")

    press(find(main_window, "Add Delay Between Each Play", "push button"))
    wait_for(lambda: find(app, "Add Delay Between Each Play", "dialog"), 5, "the delay dialog again")
    box_window = wait_for(lambda: x_window("Add Delay Between Each Play", process.pid, env), 5,
                          "the delay dialog on X again")
    keys(box_window, "ctrl+a", "9", "Escape", env=env)
    wait_for(lambda: find(app, "Add Delay Between Each Play", "dialog") is None, 5, "Escape to close the dialog")
    check(stored(settings, "Text1") == "7", "Escape in the delay dialog stored nothing (Cancel)")

    window = wait_for(lambda: x_window("Chorusdeck", process.pid, env), 5, "the main window back")
    keys(window, "ctrl+q", env=env)
    try:
        code = process.wait(10)
        check(code == 0, f"Ctrl+Q ended the program (exit code {code})")
    except subprocess.TimeoutExpired:
        check(False, "Ctrl+Q ended the program")


if __name__ == "__main__":
    sys.exit(main())
