"""A virtual fiscal printer for each test, to copy into a test suite of one's own.

The fixture `printer` starts talmer_printer on free ports with its fiscal memory
and paper roll in the test's own temporary folder, gives the test its link (for
TALMER_PRINTER) and its panel (the HTTP API), and stops it after the test.
`receipt_program` is a program of one's own built against the device library:
here the consumer program of the source tree, consumer/receipt.c.

The programs are looked for in the folder that TALMER_BIN names (a build's bin/,
or an installed prefix's), else on PATH. Nothing depends on the current folder.
"""
import json
import os
import pathlib
import shutil
import subprocess
import urllib.error
import urllib.request

import pytest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent  # the source tree: connection/talmer.h, consumer/


def find_program(name):
    """The program in TALMER_BIN, else on PATH."""
    folder = os.environ.get("TALMER_BIN")
    if folder:
        path = pathlib.Path(folder) / name
        if not path.is_file():
            pytest.fail(f"TALMER_BIN={folder}: no {name} there")
        return str(path)
    found = shutil.which(name)
    if found is None:
        pytest.fail(f"{name} is neither in TALMER_BIN (not set) nor on PATH")
    return found


class Answer:
    """An answer of the printer's HTTP API."""

    def __init__(self, status, body):
        self.status = status
        self.body = body

    def json(self):
        return json.loads(self.body)


class Printer:
    """A running talmer_printer: its link for the programs, its HTTP API."""

    def __init__(self, link, panel, folder):
        self.link = link  # "127.0.0.1:PORT", for TALMER_PRINTER
        self.panel = panel  # "http://127.0.0.1:PORT/"
        self.folder = folder  # where its memory and paper roll are

    def call(self, method, path, body=None):
        """The API's answer, whatever its status."""
        data = body.encode() if body is not None else None
        request = urllib.request.Request(self.panel + path.lstrip("/"), data=data,
                                         method=method)
        try:
            with urllib.request.urlopen(request, timeout=30) as response:
                return Answer(response.status, response.read().decode())
        except urllib.error.HTTPError as error:
            return Answer(error.code, error.read().decode())

    def get(self, path):
        """GET of a path that must answer 200, as JSON."""
        answer = self.call("GET", path)
        assert answer.status == 200, f"GET {path}: {answer.status} {answer.body}"
        return answer.json()

    def post(self, path, body):
        """POST of a path that must answer 200: the printer's state after it."""
        answer = self.call("POST", path, body)
        assert answer.status == 200, f"POST {path}: {answer.status} {answer.body}"
        return answer.json()

    def run(self, program, *args, script=None, stdin=""):
        """Runs a program against this printer; script is its own
        TALMER_SIM_SCRIPT text (the faults of its library)."""
        env = dict(os.environ, TALMER_PRINTER=self.link)
        if script is not None:
            path = self.folder / "program-script.txt"
            path.write_text(script)
            env["TALMER_SIM_SCRIPT"] = str(path)
        return subprocess.run([program, *args], input=stdin, env=env,
                              capture_output=True, text=True, timeout=120)


def start_printer(folder):
    """talmer_printer on free ports; its process and what it is reached at."""
    process = subprocess.Popen(
        [find_program("talmer_printer"), "--listen", "127.0.0.1:0",
         "--panel", "127.0.0.1:0", "--state", str(folder / "memory"),
         "--paper", str(folder / "paper-roll.txt"), "--timescale", "1000"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # Its first two lines: "link HOST:PORT", "panel http://HOST:PORT/".
    link = process.stdout.readline().split()
    panel = process.stdout.readline().split()
    if link[:1] != ["link"] or panel[:1] != ["panel"]:
        process.kill()
        pytest.fail("talmer_printer didn't start: " + process.stderr.read())
    return process, Printer(link[1], panel[1], folder)


def stop_printer(process):
    process.terminate()  # SIGTERM: it ends its link and panel, keeps its memory
    try:
        assert process.wait(timeout=30) == 0, process.stderr.read()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stdout.close()
        process.stderr.close()


@pytest.fixture
def printer(tmp_path):
    """A printer of the test's own, new and ready."""
    process, started = start_printer(tmp_path)
    yield started
    stop_printer(process)


@pytest.fixture(scope="module")
def shared_printer(tmp_path_factory):
    """One printer for the tests of a module, as a suite that starts it once."""
    process, started = start_printer(tmp_path_factory.mktemp("printer"))
    yield started
    stop_printer(process)


@pytest.fixture
def ready_printer(shared_printer):
    """The module's printer, reset to ready before each test: what a test
    before left open is cancelled, its faults and script are gone."""
    shared_printer.post("/api/reset", "power")
    return shared_printer


def library_flags():
    """Where the device library is: beside the programs in TALMER_BIN (a
    build), in its ../lib (an installed prefix), else pkg-config's."""
    folder = os.environ.get("TALMER_BIN")
    if folder:
        for lib in (pathlib.Path(folder), pathlib.Path(folder).parent / "lib"):
            if (lib / "libtalmer.so").exists():
                return [f"-L{lib}", "-ltalmer", f"-Wl,-rpath,{lib}"]
        pytest.fail(f"TALMER_BIN={folder}: no libtalmer.so there or in ../lib")
    flags = subprocess.run(["pkg-config", "--libs", "talmer"], capture_output=True,
                           text=True)
    if flags.returncode != 0:
        pytest.fail("the device library: TALMER_BIN isn't set, pkg-config talmer "
                    "finds none")
    libdir = subprocess.run(["pkg-config", "--variable=libdir", "talmer"],
                            capture_output=True, text=True).stdout.strip()
    return flags.stdout.split() + [f"-Wl,-rpath,{libdir}"]


@pytest.fixture(scope="session")
def receipt_program(tmp_path_factory):
    """consumer/receipt.c built against the library and the source tree's
    talmer.h: opens the printer, prints a receipt, exits 0 when it did."""
    compiler = shutil.which(os.environ.get("CC", "cc"))
    if compiler is None:
        pytest.fail("no C compiler (cc, or CC) to build consumer/receipt.c")
    program = tmp_path_factory.mktemp("build") / "receipt"
    subprocess.run([compiler, "-std=c11", f"-I{SOURCE / 'connection'}",
                    str(SOURCE / "consumer" / "receipt.c"), *library_flags(),
                    "-o", str(program)], check=True)
    return str(program)
