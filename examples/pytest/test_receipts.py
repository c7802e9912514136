"""A program of one's own tested against the virtual printer, as a user would:
the receipt it prints read back as a document, a fault of the printer met as
the program's refusal, and a printer reset between two tests."""
import pytest


def test_my_program_prints_a_receipt(printer, receipt_program):
    done = printer.run(receipt_program)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "receipt printed\n"

    last = printer.call("GET", "/api/documents/last")
    if last.status == 404:
        pytest.skip("this talmer_printer has no documents API: GET "
                    "/api/documents/last answers 404 (" + last.body.strip() + ")")
    assert last.status == 200, last.body
    receipt = last.json()
    assert receipt["kind"] == "receipt"
    assert receipt["number"] == 1
    assert receipt["total"] == 100
    assert [item["name"] for item in receipt["items"]] == ["Towar A"]


def test_no_paper_is_my_programs_refusal(printer, receipt_program):
    printer.post("/api/paper", "out")
    refused = printer.run(receipt_program)
    assert refused.returncode == 1
    assert "trinit: status 0x14" in refused.stderr  # 20: "Brak papieru"
    state = printer.get("/api/state")
    assert state["receiptNumber"] == 0
    assert state["open"] is None
    waits = [call for call in state["calls"] if call["call"].startswith("WAIT ")]
    assert (waits[-1]["code"], waits[-1]["description"]) == (20, "Brak papieru")


# Two tests on one printer: the first leaves it as a failed test would, the
# second finds it ready all the same (the fixture ready_printer resets it).

def test_a_failed_test_leaves_the_printer_in_a_mess(ready_printer, receipt_program):
    # The program's own script refuses the end of the receipt: it ends with
    # the receipt open, as a program that crashes would.
    failed = ready_printer.run(receipt_program, script="trend status 32\n")
    assert failed.returncode == 1
    assert "trend: status 0x20" in failed.stderr
    ready_printer.post("/api/script", "trinit status 32\n")
    ready_printer.post("/api/paper", "out")
    state = ready_printer.get("/api/state")
    assert state["open"]["kind"] == "receipt"
    assert ready_printer.get("/api/script")["rules"] == ["trinit status 32"]


def test_the_next_test_finds_the_printer_ready(ready_printer, receipt_program):
    state = ready_printer.get("/api/state")
    assert state["open"] is None  # cancelled by the reset, and printed so
    assert state["day"]["cancelled"] == 1
    assert state["paper"] == "in"
    assert ready_printer.get("/api/script")["rules"] == []
    done = ready_printer.run(receipt_program)
    assert done.returncode == 0, done.stderr
    assert ready_printer.get("/api/state")["receiptNumber"] == 1
