#!/usr/bin/env python3
"""One complete run of the Windows setup program under Wine, set up as a PC
would be: the stand-ins of ActiveSync present or not, the simulated handheld
plugged in or not, the download server on loopback serving the package tree; the
run is driven through its windows by the driver program, then its files are
checked.

    setup_scenario.py --session DIR --setup EXE --driver EXE --script FILE
        [--stand-ins DIR] [--rapi full|partial|none] [--connection-manager]
        [--app-manager] [--handheld PROFILE] [--packages DIR --base URL]
        [--certificate DIR] [--rate BYTES_PER_SECOND] [--stall headers|body]
        [--expect-package URL-PATH | --expect-no-package] [--expect-instructions]
        [--shots DIR]

A script's lines starting with "#!" add options of its own (the PC it runs
on), e.g. "#! --rapi full --connection-manager --handheld wm5-pocket-pc.txt";
--stall makes the server fall silent after the request or after the headers
and the first 32 KiB of a package, holding the connection until the run ends;
a handheld profile is looked up in simulated/handheld/profiles. With --shots the
driver saves its pictures of the windows into DIR.
"""
import argparse
import http.server
import os
import shutil
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PROFILES = os.path.join(HERE, "..", "..", "simulated", "handheld", "profiles")
SESSION = os.path.join(HERE, "wine_session.sh")
DCCMAN_CLSID = "{499C0C20-A766-11CF-8011-00A0C90A8F78}"
APP_PATHS = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\CEAPPMGR.EXE"
ACTIVESYNC_KEY = r"HKCU\Software\Microsoft\Windows CE Services"
INSTRUCTIONS = (b"[CEAppManager]\r\nVersion = 1.0\r\nComponent = Pellumbra\r\n[Pellumbra]\r\n"
                b"Description = Pellumbra\r\nCabFiles = Pellumbra.cab\r\nUninstall = Pellumbra")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Session:
    def __init__(self, state):
        self.state = state
        prefix = dict(line.strip().split("=", 1) for line in open(os.path.join(state, "env")))
        self.prefix = prefix["WINEPREFIX"]

    def run(self, *args, env=None, check=True):
        result = subprocess.run([SESSION, "run", self.state, *args], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                errors="replace")
        if check and result.returncode != 0:
            sys.exit(f"failed ({result.returncode}): {' '.join(args)}\n{result.stdout}")
        return result

    def reg_add(self, key, *value):
        # Wine's reg now and then fails once on a loaded machine, without a word,
        # while the session's server catches up; a second try is the remedy.
        for _ in range(2):
            if self.run("reg", "add", key, *value, "/f", check=False).returncode == 0:
                return
            time.sleep(0.5)
        self.run("reg", "add", key, *value, "/f")

    def reg_delete(self, key):
        self.run("reg", "delete", key, "/f", check=False)

    def temp_folder(self):
        users = os.path.join(self.prefix, "drive_c", "users")
        for user in os.listdir(users):
            folder = os.path.join(users, user, "Temp")
            if user != "Public" and os.path.isdir(folder):
                return folder
        sys.exit("the prefix has no user temporary folder")


class PackageServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def package_handler(root, rate, stall, stopped, log):
    def find(path):
        file = os.path.normpath(os.path.join(root, path.lstrip("/")))
        return file if file.startswith(root + os.sep) and os.path.isfile(file) else None

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            log.append(path)
            file = find(path)
            if not file:
                page = b"<html><body><h1>Not Found</h1></body></html>"
                self.send_response(404)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)
                return
            data = open(file, "rb").read()
            if stall == "headers":
                stopped.wait()
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/vnd.ms-cab-compressed")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            chunk = max(1, rate // 20) if rate else len(data) or 1
            if stall == "body":
                self.wfile.write(data[:32768])  # whole blocks of the worker's
                self.wfile.flush()
                stopped.wait()
                return
            try:
                for start in range(0, len(data), chunk):
                    self.wfile.write(data[start:start + chunk])
                    if rate:
                        time.sleep(0.05)
            except (BrokenPipeError, ConnectionResetError):
                pass

        def log_message(self, *args):
            pass

    return Handler


def start_server(args, stopped, log):
    base = urllib.parse.urlsplit(args.base)
    server = PackageServer(("127.0.0.1", base.port),
                           package_handler(os.path.abspath(args.packages), args.rate, args.stall,
                                           stopped, log))
    if base.scheme == "https":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(args.certificate, "server.pem"),
                                os.path.join(args.certificate, "server.key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# The hosts a run's own download server can stand in for.
LOOPBACK_HOSTS = ("127.0.0.1", "::1", "localhost")
# The exit code of a run that cannot take place in this build (CTest's
# SKIP_RETURN_CODE for the runs).
SKIPPED = 77


def serves_locally(base):
    """Whether the build's download base is a loopback address with a port."""
    parts = urllib.parse.urlsplit(base or "")
    try:
        return parts.hostname in LOOPBACK_HOSTS and parts.port is not None
    except ValueError:  # a port that is not a number
        return False


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--session", required=True)
    p.add_argument("--setup", required=True)
    p.add_argument("--driver", required=True)
    p.add_argument("--script", required=True)
    p.add_argument("--stand-ins")
    p.add_argument("--rapi", choices=["full", "partial", "none"], default="none")
    p.add_argument("--connection-manager", action="store_true")
    p.add_argument("--app-manager", action="store_true")
    p.add_argument("--handheld")
    p.add_argument("--packages")
    p.add_argument("--base")
    p.add_argument("--certificate")
    p.add_argument("--rate", type=int, default=0)
    p.add_argument("--stall", choices=["headers", "body"])
    p.add_argument("--expect-package")
    p.add_argument("--expect-no-package", action="store_true")
    p.add_argument("--expect-instructions", action="store_true")
    p.add_argument("--shots")
    args = p.parse_args()
    with open(args.script, encoding="utf-8") as script:
        own = [w for line in script if line.startswith("#!") for w in line[2:].split()]
    args = p.parse_args(sys.argv[1:] + own)
    serving = args.packages and serves_locally(args.base)
    downloads = args.expect_package or args.expect_no_package  # every run that reaches the server
    if downloads and not serving:
        print(f"skipped: the build's download base {args.base} is not a loopback address with "
              "a port, so this run cannot download from the test's own server; configure the "
              "build with -DPELLUMBRA_DOWNLOAD_BASE=http://127.0.0.1:30180 to run it")
        sys.exit(SKIPPED)

    session = Session(args.session)
    name = os.path.splitext(os.path.basename(args.script))[0]
    folder = os.path.abspath(os.path.join(args.session, "runs", name))
    shutil.rmtree(folder, ignore_errors=True)
    simulation = os.path.join(folder, "simulation")
    os.makedirs(simulation)

    # The program's folder: the setup program and, when ActiveSync is
    # installed, the Remote API library found beside it.
    setup = os.path.join(folder, os.path.basename(args.setup))
    shutil.copy(args.setup, setup)
    if args.rapi != "none":
        source = "RAPI.dll" if args.rapi == "full" else os.path.join("partial", "RAPI.dll")
        shutil.copy(os.path.join(args.stand_ins, source), os.path.join(folder, "RAPI.dll"))
    if args.handheld:
        shutil.copy(os.path.join(PROFILES, args.handheld), os.path.join(simulation, "handheld.txt"))

    session.reg_delete(ACTIVESYNC_KEY)
    clsid_key = rf"HKLM\Software\Classes\CLSID\{DCCMAN_CLSID}"
    session.reg_delete(clsid_key)
    if args.connection_manager:
        dll = windows_path(os.path.join(args.stand_ins, "dccman_stand_in.dll"))
        session.reg_add(clsid_key + r"\InprocServer32", "/ve", "/d", dll)
        session.reg_add(clsid_key + r"\InprocServer32", "/v", "ThreadingModel", "/d", "Apartment")
    session.reg_delete(APP_PATHS)
    if args.app_manager:
        session.reg_add(APP_PATHS, "/ve", "/d",
                        windows_path(os.path.join(args.stand_ins, "CEAPPMGR.EXE")))

    temp = session.temp_folder()
    for leftover in ("Pellumbra.cab", "Pellumbra.ini"):
        path = os.path.join(temp, leftover)
        if os.path.exists(path):
            os.chmod(path, 0o644)
            os.remove(path)

    requests = []
    stopped = threading.Event()
    server = start_server(args, stopped, requests) if serving else None
    env = dict(os.environ, PELLUMBRA_SIMULATION=windows_path(simulation))
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
        env["PELLUMBRA_SHOTS"] = windows_path(args.shots)
    result = session.run(args.driver, windows_path(args.script), windows_path(setup), env=env,
                         check=False)
    if server:
        stopped.set()
        server.shutdown()
    print(result.stdout)
    if result.returncode != 0:
        sys.exit("the run did not go as the script says")

    package = os.path.join(temp, "Pellumbra.cab")
    if args.expect_package:
        served = os.path.join(args.packages, args.expect_package.lstrip("/"))
        if requests[-1:] != [args.expect_package]:
            sys.exit(f"the last request was {requests[-1:]}, not {args.expect_package}")
        if not os.path.isfile(package) or open(package, "rb").read() != open(served, "rb").read():
            sys.exit("the downloaded package differs from the served file")
    if args.expect_no_package and requests and os.path.isfile(package):
        served = os.path.join(args.packages, requests[-1].lstrip("/"))
        if os.path.getsize(package) == os.path.getsize(served):
            sys.exit("the package arrived completely although the download was to fail")
    ini = os.path.join(temp, "Pellumbra.ini")
    if args.expect_instructions:
        if not os.path.isfile(ini) or open(ini, "rb").read() != INSTRUCTIONS:
            sys.exit("the instruction file is missing or not as the App Manager expects it")
        record = open(os.path.join(simulation, "appmanager.txt"), encoding="utf-8").read()
        expected = f'"{windows_path(os.path.join(args.stand_ins, "CEAPPMGR.EXE"))}"'
        if expected.lower() not in record.lower() or "Pellumbra.ini\"" not in record:
            sys.exit("the App Manager was not started as expected:\n" + record)
        size = os.path.getsize(package)
        if f"cabinet Pellumbra.cab: {size}" not in record:
            sys.exit("the App Manager did not find the package beside its instructions:\n" + record)
    elif os.path.exists(ini):
        sys.exit("an instruction file was written although the run did not get that far")
    print("scenario passed")


if __name__ == "__main__":
    main()
