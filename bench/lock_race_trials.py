#!/usr/bin/python3
"""A lock beside work in flight, tried over and over in the real window.

Each trial drives the program built with its automation switch through
WebKitWebDriver under Xvfb, with a mock screensaver on a private session bus
(its ActiveChanged(true) is the screen lock), and counts what the lock left
behind:

  unlock    the master password is typed and sent, and the screen locks
            0.1 to 0.5 s later, during the unlock's key derivation. Counted:
            trials after which the native session is still unlocked once the
            fresh lock screen shows (the test command that writes the vault
            with the session's key still works), and the copies of the
            vault's 32-byte key (derived here from the master password and
            the file's salt and cost, with libsodium) in the program's
            memory and its children's after each trial.
  change    after an unlock, a master-password change (to the same
            password, so that every trial knows it) is sent through the
            bridge, and the screen locks 0.1 to 0.6 s later, during its key
            derivations. Counted: trials after which a copy of the vault's
            key as it stood before the change (derived as above) is in the
            program's memory or its children's.
  disk      every fsync of the program is delayed by --delay seconds (strace
            injection); a save is made (a favourite), then the screen locks.
            Measured: seconds from the lock to the fresh lock screen.
  backup    every fsync of the program is delayed by --delay seconds (strace
            injection); a backup copy is asked for (the panel answered by the
            test commands), then the screen locks. Measured: seconds from the
            lock to the fresh lock screen; then, on the lock screen, another
            copy is asked for and the seconds the window takes to answer a
            call (test_echo) while that copy writes.
  restore   another process holds vault.lock; a restore is applied (it waits
            for the lock), then the screen locks, then the holder lets go.
            Counted: trials after which vault.json was replaced.
  restore-unlock
            on the lock screen another process holds vault.lock; a restore
            is applied and an unlock sent at once (both through the page's
            shell), and the holder lets go 0.4 s later. Counted: trials in
            which both answered ok, so that a save of the unlock's vault
            (made here as the page's next save would) sealed the old vault
            over the restored file ("restores undone").
  inplace   the vault is sealed again at 10 Argon2 passes (over three
            times the usual 3: well over a second of key derivation); the
            master password is typed and sent, and 0.3 to 0.9 s later,
            during the unlock's derivation, another writer overwrites
            vault.json in place with another vault of the same size (another
            master password, its entry renamed) and puts its times back to
            the nanosecond, as a copy that keeps the times does. Then a save
            is sent as the page's next save would send it (the vault the
            unlock read), and the other master password is typed on a fresh
            lock screen. Counted: trials in which the page showed the vault
            the unlock read, in which a native session took that save over
            the other writer's file ("sessions for bytes the unlock did not
            open"), and in which vault.json was no longer the other writer's.
  queue     on the lock screen 24 unlocks with a wrong password keep the
            four workers busy (their key derivations, which no lock cuts
            short, about 2.4 s in all, past the fresh page's own lock); an unlock with the right password is
            sent behind them, then the screen locks. Counted: trials after
            which the native session is unlocked ("a queued unlock
            installed").
  oldpage   the vault is unlocked by typing; the unlocked page then calls
            `unlock` with the right password every 40 ms (as clicks on its
            lock screen during the renewal would) and its Lock button is
            clicked. Counted, 2 s after the fresh lock screen shows: trials
            after which the native session is unlocked, and the copies of
            the master password left in the program's processes.
            --busy N runs N processes that keep a processor busy beside it.
  fingerprint
            a mock fingerprint service whose reader is never touched; the
            vault is unlocked by typing, enabling fingerprint unlock opens
            a prompt, and once the reader verifies the screen locks.
            Measured, once the fresh lock screen shows: seconds until the
            reader was released (VerifyStop, then Release), or that it was
            still claimed 10 s later.

Run from the repository's root, under a display and a session bus of its own:

  tests/platform/linux/desktop_session.sh /usr/bin/python3 bench/lock_race_trials.py \\
      --program build/window-bench/src/lib/quillory-automation \\
      --invoke build/test/src/commands/invoke/quillory-invoke unlock --trials 24

(the Release automation build, as the README's window benchmarks make it;
quillory-invoke from the test build makes the vaults).
"""

import argparse
import base64
import ctypes
import fcntl
import json
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "platform", "linux"))
import lock_memory_test  # noqa: E402
import memory_scan  # noqa: E402
from desktop_mocks import MockedServices  # noqa: E402
from webdriver import Session  # noqa: E402

ELEMENT = lock_memory_test.ELEMENT
ENTER = lock_memory_test.ENTER
DEADLINE = 60


class Program:
    """One program on a vault of its own, its window driven like a user's."""

    def __init__(self, binary, home, master):
        self.home = home
        self.master = master
        env = dict(os.environ, HOME=home)
        self.s = Session(binary, ["--automation", "--test-commands"], env=env)

    def close(self):
        self.s.close()

    @property
    def data_dir(self):
        return os.path.join(self.home, "Library", "Application Support", "Quillory")

    def element(self, selector):
        return lock_memory_test.element(self.s, selector)

    def click(self, element):
        self.s._session("POST", f"/element/{element[ELEMENT]}/click", {})

    def wait_for_lock_screen(self):
        lock_memory_test.wait_for_lock_screen(self.s)

    def send_password(self):
        self.wait_for_lock_screen()
        self.click(self.element("input[name=master-password]"))
        lock_memory_test.type_keys(self.s, self.master + ENTER)

    def wait_until_unlocked(self):
        self.s.wait_until("return document.querySelector('.entry-list') !== null", DEADLINE)

    def screen_lock(self, services, page=None):
        """Locks the screen; answers the seconds until the fresh lock screen.

        `page`: the handle of the page on screen, taken before any work that
        may hold the window (the driver's calls wait for it too)."""
        if page is None:
            page = self.s.page_handle()
        started = time.monotonic()
        services.freedesktop_screensaver_active(True)
        self.s.wait_for_fresh_page(page, 4 * DEADLINE)
        self.wait_for_lock_screen()
        took = time.monotonic() - started
        services.freedesktop_screensaver_active(False)
        return took

    def natively_unlocked(self):
        return self.s.invoke("test_time_write_vault")[0] == "resolved"


def vault_key(data_dir, master):
    """The key vault.json is sealed under, derived as the program derives it
    (an ASCII password needs no normalisation)."""
    with open(os.path.join(data_dir, "vault.json")) as file:
        header = json.load(file)
    salt = base64.b64decode(header["salt"])
    password = master.encode("ascii")
    if header["parallelism"] == 1:
        return sodium_key(libsodium(), password, salt, header["iterations"], header["memoryKiB"])
    key = ctypes.create_string_buffer(32)
    argon2 = ctypes.CDLL("libargon2.so.1")
    rc = argon2.argon2id_hash_raw(
        header["iterations"], header["memoryKiB"], header["parallelism"], password, len(password), salt,
        len(salt), key, 32,
    )
    assert rc == 0, "the key derivation failed"
    return key.raw


def libsodium():
    sodium = ctypes.CDLL("libsodium.so.23")
    assert sodium.sodium_init() >= 0
    return sodium


def sodium_key(sodium, password, salt, iterations, memory_kib):
    key = ctypes.create_string_buffer(32)
    rc = sodium.crypto_pwhash(
        key, ctypes.c_ulonglong(32), password, ctypes.c_ulonglong(len(password)), salt,
        ctypes.c_ulonglong(iterations), ctypes.c_size_t(memory_kib * 1024),
        ctypes.c_int(sodium.crypto_pwhash_alg_argon2id13()),
    )
    assert rc == 0, "the key derivation failed"
    return key.raw


def associated_data(header):
    return (f"v1|argon2id|19|{header['memoryKiB']}|{header['iterations']}|{header['parallelism']}|"
            f"{header['salt']}").encode("ascii")


def reseal(data_dir, master, iterations, edit=None):
    """Seals vault.json again, as the program would, at `iterations` Argon2
    passes with a fresh salt and nonce, its text changed by `edit` (a
    function of the bytes, which keeps their length). Answers the file's bytes and the vault's text."""
    path = os.path.join(data_dir, "vault.json")
    with open(path) as file:
        header = json.load(file)
    assert header["parallelism"] == 1
    sodium = libsodium()
    key = vault_key(data_dir, master)
    sealed = base64.b64decode(header["ciphertext"])
    text = ctypes.create_string_buffer(len(sealed))
    length = ctypes.c_ulonglong(0)
    ad = associated_data(header)
    assert sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(
        text, ctypes.byref(length), None, sealed, ctypes.c_ulonglong(len(sealed)), ad, ctypes.c_ulonglong(len(ad)),
        base64.b64decode(header["nonce"]), key) == 0, "vault.json does not open"
    plain = text.raw[:length.value]
    if edit is not None:
        changed = edit(plain)
        assert len(changed) == len(plain) and changed != plain
        plain = changed
    salt = os.urandom(16)
    nonce = os.urandom(24)
    header["iterations"] = iterations
    header["salt"] = base64.b64encode(salt).decode("ascii")
    header["nonce"] = base64.b64encode(nonce).decode("ascii")
    key = sodium_key(sodium, master.encode("ascii"), salt, iterations, header["memoryKiB"])
    ad = associated_data(header)
    out = ctypes.create_string_buffer(len(plain) + 16)
    assert sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(
        out, ctypes.byref(length), plain, ctypes.c_ulonglong(len(plain)), ad, ctypes.c_ulonglong(len(ad)), None,
        nonce, key) == 0
    header["ciphertext"] = base64.b64encode(out.raw[:length.value]).decode("ascii")
    data = json.dumps(header, separators=(",", ":")).encode("ascii")
    with open(path + ".resealed", "wb") as file:
        file.write(data)
    os.chmod(path + ".resealed", 0o600)
    os.replace(path + ".resealed", path)
    return data, plain


def key_copies(pids, key):
    """Where `key` stands in the present memory of `pids`: (pid, address, region)."""
    found = []
    for pid in pids:
        try:
            maps = memory_scan.regions(pid)
            runs = memory_scan.present_runs(pid, maps)
            memory = os.open(f"/proc/{pid}/mem", os.O_RDONLY)
        except (FileNotFoundError, ProcessLookupError):
            continue
        try:
            for start, end in runs:
                position = start
                while position < end:
                    length = min(memory_scan.CHUNK + len(key) - 1, end - position)
                    try:
                        data = os.pread(memory, length, position)
                    except OSError:
                        break
                    offset = data.find(key)
                    while offset >= 0:
                        address = position + offset
                        region = next((r for r in maps if r.start <= address < r.end), "?")
                        found.append((pid, address, region))
                        offset = data.find(key, offset + 1)
                    if position + length >= end:
                        break
                    position += length - (len(key) - 1)
        finally:
            os.close(memory)
    return sorted(set(found), key=lambda hit: (hit[0], hit[1]))


def new_home(invoke, master):
    home = tempfile.mkdtemp(prefix="quillory-trials-")
    os.environ["QUILLORY_INVOKE_BINARY"] = invoke
    lock_memory_test.INVOKE = invoke
    lock_memory_test.make_vault(home, master, ["Ep-" + lock_memory_test.random_text(21)])
    return home


def trial_unlock(args, services):
    master = "Mp-" + lock_memory_test.random_text(21)
    home = new_home(args.invoke, master)
    program = Program(args.program, home, master)
    key = vault_key(program.data_dir, master)
    left_unlocked = 0
    left_key = 0
    try:
        for trial in range(args.trials):
            program.send_password()
            time.sleep(random.uniform(0.1, 0.5))
            program.screen_lock(services)
            time.sleep(0.5)  # an unlock that ends late has ended by now (Release build, about 0.4 s)
            # Counted before the look at the session: the test command that
            # looks uses the session's key itself.
            copies = key_copies(memory_scan.process_tree(program.s.browser_pid()), key)
            unlocked = program.natively_unlocked()
            left_unlocked += unlocked
            left_key += bool(copies)
            print(
                f"trial {trial + 1}: {'UNLOCKED after the lock' if unlocked else 'locked'}, "
                f"{len(copies)} copies of the key",
                flush=True,
            )
            for pid, address, region in copies:
                print(f"  {memory_scan.process_name(pid)}[{pid}] at {address:#x} in {region}", flush=True)
            if unlocked:
                program.s.invoke("lock")
    finally:
        program.close()
        shutil.rmtree(home, True)
    print(f"unlock: {left_unlocked} of {args.trials} trials left the session unlocked after the lock")
    print(f"unlock: {left_key} of {args.trials} trials left a copy of the vault's key in the program's memory")


def trial_change(args, services):
    master = "Mp-" + lock_memory_test.random_text(21)
    home = new_home(args.invoke, master)
    program = Program(args.program, home, master)
    left_key = 0
    try:
        for trial in range(args.trials):
            key = vault_key(program.data_dir, master)
            program.send_password()
            program.wait_until_unlocked()
            program.s.execute(
                "window.__shell.invoke('change_master_password',"
                " {oldPassword: arguments[0], newPassword: arguments[0]}).then(() => {}, () => {}); return 1;",
                master,
            )
            time.sleep(random.uniform(0.1, 0.6))
            program.screen_lock(services)
            time.sleep(1.5)  # both derivations of a change that goes on have ended by now
            copies = key_copies(memory_scan.process_tree(program.s.browser_pid()), key)
            made = vault_key(program.data_dir, master) != key
            left_key += bool(copies)
            print(
                f"trial {trial + 1}: change {'made' if made else 'given up'}, {len(copies)} copies of the old key",
                flush=True,
            )
            for pid, address, region in copies:
                print(f"  {memory_scan.process_name(pid)}[{pid}] at {address:#x} in {region}", flush=True)
    finally:
        program.close()
        shutil.rmtree(home, True)
    print(f"change: {left_key} of {args.trials} trials left a copy of the old key in the program's memory")


def trial_oldpage(args, services):
    from memory_scan import process_tree, scan

    master = "Mp-" + lock_memory_test.random_text(21)
    home = new_home(args.invoke, master)
    program = Program(args.program, home, master)
    busy = [subprocess.Popen(["sha256sum", "/dev/zero"], stdout=subprocess.DEVNULL) for _ in range(args.busy)]
    left_unlocked = copies_left = 0
    try:
        for trial in range(args.trials):
            program.send_password()
            program.wait_until_unlocked()
            page = program.s.page_handle()
            program.s.execute(
                """
                const master = arguments[0];
                setInterval(() => window.__shell.invoke("unlock", { masterPassword: master }).catch(() => {}), 40);
                [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Lock').click();
                """,
                master,
            )
            program.s.wait_for_fresh_page(page, 4 * DEADLINE)
            program.wait_for_lock_screen()
            time.sleep(2)  # the old page's calls have all arrived (or been refused) by then
            unlocked = program.natively_unlocked()
            copies = len(scan(process_tree(program.s.browser_pid()), {"master password": master}))
            left_unlocked += unlocked
            copies_left += copies
            print(f"trial {trial + 1}: {'UNLOCKED after the lock' if unlocked else 'locked'}, "
                  f"{copies} copies of the master password", flush=True)
            if unlocked:
                program.s.invoke("lock")
    finally:
        for process in busy:
            process.kill()
            process.wait()
        program.close()
        shutil.rmtree(home, True)
    print(f"oldpage: {left_unlocked} of {args.trials} trials left the session unlocked after the lock; "
          f"{copies_left} copies of the master password in all (busy processes: {args.busy})")


def trial_fingerprint(args, services):
    import dbus

    mock = "org.freedesktop.DBus.Mock"
    master = "Mp-" + lock_memory_test.random_text(21)
    released_in = []
    for trial in range(args.trials):
        fprintd, _ = services.spawn_server_template(
            lock_memory_test.FPRINTD_MOCK, {"statuses": dbus.Array([], signature="v")}, stdout=subprocess.DEVNULL
        )
        home = new_home(args.invoke, master)
        program = Program(args.program, home, master)
        try:
            device = services._bus(True).get_object("net.reactivated.Fprint", "/net/reactivated/Fprint/Device/0")
            calls = lambda method: len(device.GetMethodCalls(method, dbus_interface=mock))  # noqa: E731
            program.send_password()
            program.wait_until_unlocked()
            program.s.execute("window.__shell.invoke('enable_biometrics', { reauthDays: 14 }).catch(() => {})")
            while calls("VerifyStart") < 1:
                time.sleep(0.02)
            program.screen_lock(services)
            shown = time.monotonic()
            while calls("Release") < 1 and time.monotonic() - shown < 10:
                time.sleep(0.01)
            released = calls("Release") >= 1
            took = time.monotonic() - shown
            released_in.append(took if released else None)
            print(f"trial {trial + 1}: the reader "
                  + (f"released {took:.2f} s after the fresh lock screen (VerifyStop seen: {calls('VerifyStop')})"
                     if released else "still claimed 10 s after the fresh lock screen"), flush=True)
        finally:
            program.close()
            fprintd.terminate()
            fprintd.wait()
            shutil.rmtree(home, True)
    freed = [t for t in released_in if t is not None]
    print(f"fingerprint: the reader was released after {len(freed)} of {args.trials} locks"
          + (f", at most {max(freed):.2f} s after the fresh lock screen" if freed else ""))


def delayed_fsync_wrapper(program, delay):
    """A script that starts the program under strace with every fsync delayed."""
    fd, path = tempfile.mkstemp(prefix="quillory-slow-disk-", suffix=".sh")
    with os.fdopen(fd, "w") as script:
        script.write(
            "#!/bin/sh\n"
            f"exec strace -f --seccomp-bpf -qq -o /dev/null -e trace=fsync,fdatasync "
            f"-e inject=fsync:delay_enter={int(delay * 1_000_000)} "
            f"-e inject=fdatasync:delay_enter={int(delay * 1_000_000)} {os.path.abspath(program)} \"$@\"\n"
        )
    os.chmod(path, stat.S_IRWXU)
    return path


def trial_disk(args, services):
    master = "Mp-" + lock_memory_test.random_text(21)
    wrapper = delayed_fsync_wrapper(args.program, args.delay)
    for trial in range(args.trials):
        home = new_home(args.invoke, master)
        program = Program(wrapper, home, master)
        try:
            program.send_password()
            program.wait_until_unlocked()
            program.click(program.element(".entry-list .entry-row"))
            star = program.s.wait_until("return document.querySelector('button[aria-label=\"Add to favorites\"]')")
            program.click(star)
            time.sleep(1.0)  # the save is in its first delayed fsync by now
            took = program.screen_lock(services)
            print(f"trial {trial + 1}: fresh lock screen {took:.2f} s after the screen lock "
                  f"(every fsync delayed {args.delay:g} s)", flush=True)
        finally:
            program.close()
            shutil.rmtree(home, True)
    os.unlink(wrapper)


def start_backup_copy(program, destination):
    """Asks for a backup copy to `destination` without waiting for its answer.

    The page asks for it half a second after the driver's call has returned,
    so that no call of the driver waits for the copy (a copy that held the
    window would hold the call that started it too)."""
    assert program.s.invoke("test_queue_file_choice", {"path": destination}) == ("resolved", None)
    program.s.execute("setTimeout(() => window.__shell.invoke('backup_vault_now').catch(() => {}), 500)")
    time.sleep(1.5)  # the copy is in its first delayed fsync by now


def trial_backup(args, services):
    master = "Mp-" + lock_memory_test.random_text(21)
    wrapper = delayed_fsync_wrapper(args.program, args.delay)
    for trial in range(args.trials):
        home = new_home(args.invoke, master)
        program = Program(wrapper, home, master)
        try:
            program.send_password()
            program.wait_until_unlocked()
            page = program.s.page_handle()
            start_backup_copy(program, os.path.join(home, "copy-before-lock.json"))
            took = program.screen_lock(services, page)
            start_backup_copy(program, os.path.join(home, "copy-on-lock-screen.json"))
            started = time.monotonic()
            assert program.s.invoke("test_echo", {"ping": 1}) == ("resolved", {"ping": 1})
            answered = time.monotonic() - started
            print(f"trial {trial + 1}: fresh lock screen {took:.2f} s after the screen lock; "
                  f"the window answered a call in {answered:.2f} s beside a copy "
                  f"(every fsync delayed {args.delay:g} s)", flush=True)
        finally:
            program.close()
            shutil.rmtree(home, True)
    os.unlink(wrapper)


def trial_restore(args, services):
    master = "Mp-" + lock_memory_test.random_text(21)
    replaced = 0
    for trial in range(args.trials):
        home = new_home(args.invoke, master)
        program = Program(args.program, home, master)
        try:
            live = os.path.join(program.data_dir, "vault.json")
            # Another vault as the candidate, so that a restore would be seen.
            other = new_home(args.invoke, master)
            candidate = os.path.join(home, "candidate.json")
            shutil.copyfile(os.path.join(other, "Library", "Application Support", "Quillory", "vault.json"), candidate)
            shutil.rmtree(other, True)
            with open(live, "rb") as f:
                before = f.read()
            program.wait_for_lock_screen()
            assert program.s.invoke("test_queue_file_choice", {"path": candidate}) == ("resolved", None)
            assert program.s.invoke("restore_vault_pick") == ("resolved", None)
            holder = open(os.path.join(program.data_dir, "vault.lock"), "a")
            fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
            program.s.execute("window.__shell.invoke('restore_vault_apply').catch(() => {})")
            time.sleep(1.0)  # the restore waits for vault.lock
            program.screen_lock(services)
            holder.close()
            time.sleep(2.0)  # well past the restore's next try of the lock
            with open(live, "rb") as f:
                changed = f.read() != before
            replaced += changed
            print(f"trial {trial + 1}: vault.json {'REPLACED after the lock' if changed else 'unchanged'}", flush=True)
        finally:
            program.close()
            shutil.rmtree(home, True)
    print(f"restore: {replaced} of {args.trials} trials replaced vault.json after the lock")


RACE_SCRIPT = (
    "window.__race = {};"
    "const keep = k => [v => { window.__race[k] = ['resolved', v]; },"
    "                   e => { window.__race[k] = ['rejected', e]; }];"
    "window.__shell.invoke('restore_vault_apply').then(...keep('restore'));"
    "window.__shell.invoke('unlock', {masterPassword: arguments[0]}).then(...keep('unlock'));"
)


def trial_restore_unlock(args, services):
    master = "Mp-" + lock_memory_test.random_text(21)
    undone = 0
    for trial in range(args.trials):
        home = new_home(args.invoke, master)
        program = Program(args.program, home, master)
        try:
            live = os.path.join(program.data_dir, "vault.json")
            other = new_home(args.invoke, master)
            candidate = os.path.join(home, "candidate.json")
            shutil.copyfile(os.path.join(other, "Library", "Application Support", "Quillory", "vault.json"), candidate)
            shutil.rmtree(other, True)
            with open(candidate, "rb") as f:
                restored = f.read()
            program.wait_for_lock_screen()
            assert program.s.invoke("test_queue_file_choice", {"path": candidate}) == ("resolved", None)
            assert program.s.invoke("restore_vault_pick") == ("resolved", None)
            holder = open(os.path.join(program.data_dir, "vault.lock"), "a")
            fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
            program.s.execute(RACE_SCRIPT, master)
            time.sleep(0.4)
            holder.close()
            program.s.wait_until("return window.__race.restore && window.__race.unlock", DEADLINE)
            race = program.s.execute("return window.__race")
            restore_ok = race["restore"][0] == "resolved"
            unlock_ok = race["unlock"][0] == "resolved"
            saved = False
            if unlock_ok:
                saved = program.s.invoke("save_vault", {"vault": race["unlock"][1]})[0] == "resolved"
            with open(live, "rb") as f:
                now = f.read()
            lost = restore_ok and saved and now != restored
            undone += lost
            outcome = "RESTORE UNDONE by the old session's save" if lost else (
                f"restore {'ok' if restore_ok else race['restore'][1]}, "
                f"unlock {'ok' if unlock_ok else race['unlock'][1]}")
            print(f"trial {trial + 1}: {outcome}", flush=True)
        finally:
            program.close()
            shutil.rmtree(home, True)
    print(f"restore-unlock: {undone} of {args.trials} trials undid a restore that answered ok")


SLOW_PASSES = 10  # the most a vault file may ask for, at 256 MiB

# What the page shows once an unlock has ended: its entries, or the lock
# screen ready again (a sentence under the field for a failed unlock, none
# for one that a lock or a changed file gave up).
UNLOCK_ENDED = """
if (document.querySelector('.entry-list') !== null)
  return ['unlocked', [...document.querySelectorAll('.entry-list .entry-row')].map(r => r.textContent)];
const field = document.querySelector('input[name=master-password]');
if (field === null || field.disabled || field.value !== '') return null;
const alert = document.querySelector('p.error[role=alert]');
return alert === null ? ['locked', []] : ['failed', [alert.textContent]];
"""


def overwrite_in_place_keeping_times(path, data):
    """Another writer that takes no vault.lock: a copy onto the file that
    keeps the times (`cp --preserve=timestamps`, `rsync --inplace -t`)."""
    before = os.stat(path)
    assert before.st_size == len(data)
    with open(path, "r+b") as file:
        file.write(data)
        file.flush()
        os.fsync(file.fileno())
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
    after = os.stat(path)
    assert (after.st_ino, after.st_size, after.st_mtime_ns) == (before.st_ino, before.st_size, before.st_mtime_ns)


def trial_inplace(args, services):
    master = "Mp-" + lock_memory_test.random_text(21)
    other_master = "Mo-" + lock_memory_test.random_text(21)
    showed_old = stale_sessions = overwritten = 0
    for trial in range(args.trials):
        home = new_home(args.invoke, master)
        other_home = new_home(args.invoke, other_master)
        program = None
        try:
            data_dir = os.path.join(home, "Library", "Application Support", "Quillory")
            live = os.path.join(data_dir, "vault.json")
            read, read_text = reseal(data_dir, master, SLOW_PASSES)
            other, _ = reseal(os.path.join(other_home, "Library", "Application Support", "Quillory"), other_master,
                           SLOW_PASSES, edit=lambda text: text.replace(b'"title":"Account 0"', b'"title":"Written 0"'))
            # Both hold one entry with a password of the same length; the
            # header's JSON may end in white space, so a shorter one is padded.
            assert len(other) <= len(read), (len(other), len(read))
            other += b" " * (len(read) - len(other))
            program = Program(args.program, home, master)
            program.send_password()
            sent = time.monotonic()
            time.sleep(random.uniform(0.3, 0.9))
            overwrite_in_place_keeping_times(live, other)
            overwritten_at = time.monotonic() - sent
            outcome, shown = program.s.wait_until(UNLOCK_ENDED, 4 * DEADLINE)
            ended_at = time.monotonic() - sent
            old_shown = outcome == "unlocked" and any("Account 0" in row for row in shown)
            showed_old += old_shown
            # The page's next save, of the vault the unlock answered (or
            # would have answered), through the bridge.
            saved = program.s.invoke("save_vault", {"vault": json.loads(read_text)})
            stale = saved[0] == "resolved"
            stale_sessions += stale
            with open(live, "rb") as f:
                intact = f.read() == other
            overwritten += not intact
            if outcome == "unlocked":  # the page's Lock button: a fresh page on the lock screen
                page = program.s.page_handle()
                program.s.execute(
                    "[...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Lock').click()")
                program.s.wait_for_fresh_page(page, 4 * DEADLINE)
            # A fresh unlock opens the file that is there.
            program.master = other_master
            program.send_password()
            fresh_outcome, fresh = program.s.wait_until(UNLOCK_ENDED, 4 * DEADLINE)
            other_shown = fresh_outcome == "unlocked" and any("Written 0" in row for row in fresh)
            print(f"trial {trial + 1}: overwritten {overwritten_at:.2f} s after the password was sent, the unlock "
                  f"{outcome} by {ended_at:.2f} s"
                  + (" SHOWING THE VAULT IT READ" if old_shown else "")
                  + f"; the page's save {'WENT THROUGH' if stale else 'answered ' + str(saved[1])}"
                  + f"; vault.json {'intact' if intact else 'REPLACED: the other writer vault is lost'}"
                  + "; a fresh unlock with the other writer's password "
                  + ("shows its vault" if other_shown else f"{fresh_outcome}: {fresh}"), flush=True)
        finally:
            if program is not None:
                program.close()
            shutil.rmtree(home, True)
            shutil.rmtree(other_home, True)
    print(f"inplace: {showed_old} of {args.trials} trials showed the vault the unlock read; "
          f"{stale_sessions} of {args.trials} left a session for bytes the unlock did not open (its save went "
          f"through); vault.json was no longer the other writer's after {overwritten} of {args.trials}")


BUSY_THEN_UNLOCK = (
    "for (let i = 0; i < 24; i++) window.__shell.invoke('unlock', {masterPassword: arguments[0]}).catch(() => {});"
    "window.__shell.invoke('unlock', {masterPassword: arguments[1]}).catch(() => {});"
)


def trial_queue(args, services):
    master = "Mp-" + lock_memory_test.random_text(21)
    home = new_home(args.invoke, master)
    program = Program(args.program, home, master)
    installed = 0
    try:
        for trial in range(args.trials):
            program.wait_for_lock_screen()
            program.s.execute(BUSY_THEN_UNLOCK, "Wrong-" + master, master)
            time.sleep(0.1)  # the right password's unlock is queued behind busy workers
            program.screen_lock(services)
            time.sleep(5.0)  # every queued unlock has ended by now (Release build, about 0.4 s each)
            unlocked = program.natively_unlocked()
            installed += unlocked
            print(f"trial {trial + 1}: {'UNLOCKED after the lock' if unlocked else 'locked'}", flush=True)
            if unlocked:
                program.s.invoke("lock")
    finally:
        program.close()
        shutil.rmtree(home, True)
    print(f"queue: {installed} of {args.trials} trials installed a queued unlock made before the lock")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="quillory-automation (Release build)")
    parser.add_argument("--invoke", required=True, help="quillory-invoke, to make the vaults")
    parser.add_argument("case", choices=["unlock", "change", "disk", "backup", "restore", "restore-unlock", "inplace",
                                         "queue", "oldpage", "fingerprint"])
    parser.add_argument("--trials", type=int, default=None)
    parser.add_argument("--delay", type=float, default=10.0, help="disk, backup: seconds each fsync is delayed")
    parser.add_argument("--busy", type=int, default=0, help="oldpage: processes keeping a processor busy")
    args = parser.parse_args()
    if args.trials is None:
        args.trials = {"unlock": 24, "change": 10, "disk": 3, "backup": 3, "restore": 3, "restore-unlock": 5,
                       "inplace": 3, "queue": 5, "oldpage": 10, "fingerprint": 5}[args.case]
    services = MockedServices()
    try:
        cases = {"unlock": trial_unlock, "change": trial_change, "disk": trial_disk, "backup": trial_backup,
                 "restore": trial_restore, "restore-unlock": trial_restore_unlock, "inplace": trial_inplace,
                 "queue": trial_queue,
                 "oldpage": trial_oldpage, "fingerprint": trial_fingerprint}
        cases[args.case](args, services)
    finally:
        services.stop()


if __name__ == "__main__":
    main()
