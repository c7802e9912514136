#!/usr/bin/env python3
"""The printer's panel in a real browser (headless Chromium driven by Selenium).

    panel_test.py TALMER_PRINTER PLAIN_RECEIPT

Starts talmer_printer on free ports, opens its panel, prints a receipt with
plain_receipt over the link and watches it reach the open page; then works the
paper, the cable and the script field from the page and checks the lights and
the printer's own state. Without Chromium, its driver or Selenium the test is
skipped (exit 77), unless CI is "true": there it fails.
"""
import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import urllib.request

SKIPPED = 77
WAIT_SECONDS = 10
CHROMEDRIVER = '/usr/bin/chromedriver'


def missing(what):
    if os.environ.get('CI') == 'true':
        sys.exit(f'panel_test: {what}, and CI must run the browser test')
    print(f'panel_test: skipped: {what}')
    sys.exit(SKIPPED)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    missing('python3-selenium is not installed')

CHROMIUM = shutil.which('chromium') or shutil.which('chromium-browser')
if not CHROMIUM:
    missing('chromium is not installed')
if not os.access(CHROMEDRIVER, os.X_OK):
    missing(CHROMEDRIVER + ' (chromium-driver) is not installed')


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def api_state(panel, token=None):
    request = urllib.request.Request(panel.split('?')[0] + 'api/state')
    if token:
        request.add_header('Authorization', 'Bearer ' + token)
    with urllib.request.urlopen(request, timeout=5) as response:
        return json.load(response)


def printer_command(binary):
    """The printer to start: binary, or TALMER_E2E_PRINTER_PROGRAM with
    TALMER_E2E_PRINTER_RUNNER before it (talmer_printer.exe under Wine)."""
    program = os.environ.get('TALMER_E2E_PRINTER_PROGRAM')
    if not program:
        return [binary]
    runner = os.environ.get('TALMER_E2E_PRINTER_RUNNER')
    return ([runner] if runner else []) + [program]


def start_printer(binary, folder, more=()):
    printer = subprocess.Popen(
        printer_command(binary) + ['--listen', '127.0.0.1:0', '--panel', '127.0.0.1:0',
         '--timescale', '1000', '--state', os.path.join(folder, 'memory.state'),
         '--paper', os.path.join(folder, 'paper.roll'), *more],
        stdout=subprocess.PIPE, text=True)
    link = printer.stdout.readline().strip()
    panel = printer.stdout.readline().strip()
    check(link.startswith('link ') and panel.startswith('panel http://'),
          f'talmer_printer printed {link!r} and {panel!r}')
    return printer, link[len('link '):], panel[len('panel '):]


def open_browser(folder):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
                     '--no-first-run', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync',
                     '--disable-dev-shm-usage', '--window-size=1200,900',
                     '--user-data-dir=' + os.path.join(folder, 'chromium')):
        options.add_argument(argument)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def stop_printer(printer):
    if printer.poll() is None:
        # Wine gives a Windows printer SIGINT as the console's Ctrl-C.
        printer.send_signal(signal.SIGINT if os.environ.get('TALMER_E2E_PRINTER_PROGRAM')
                            else signal.SIGTERM)
    try:
        code = printer.wait(timeout=WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        printer.kill()
        raise AssertionError('talmer_printer did not end on SIGTERM')
    check(code == 0, f'talmer_printer ended with {code} on SIGTERM')


# A page of another origin (another port of 127.0.0.1) that tries what a
# page of any site the developer visits could: fetches that need no
# preflight, text/plain forms (one whose field's name makes a script line),
# a read of the state and the event stream.
ATTACK = """<!doctype html><meta charset="utf-8"><body>
<iframe name="f1"></iframe><iframe name="f2"></iframe><iframe name="f3"></iframe>
<form id="paper" method="POST" enctype="text/plain" target="f1" action="PANEL/api/paper">
  <input name="out" value=""></form>
<form id="cover" method="POST" enctype="text/plain" target="f2" action="PANEL/api/cover">
  <input name="open" value=""></form>
<form id="script" method="POST" enctype="text/plain" target="f3" action="PANEL/api/script">
  <textarea name="at 0 paper out&#10;at 0 cover open&#10;#"></textarea></form>
<script>
const panel = 'PANEL', seen = {};
async function attack() {
  for (const [path, body] of [['/api/paper', 'out'], ['/api/cover', 'open'],
                              ['/api/link', 'unplugged'], ['/api/script', 'at 0 paper out\\n']]) {
    try { await fetch(panel + path, { method: 'POST', mode: 'no-cors', body }); } catch (e) {}
  }
  try { seen.state = await (await fetch(panel + '/api/state')).text(); }
  catch (e) { seen.state = 'refused'; }
  await new Promise((done) => {
    const source = new EventSource(panel + '/api/events');
    source.onerror = () => { seen.stream = seen.stream || 'refused'; source.close(); done(); };
    source.addEventListener('state', () => { seen.stream = 'read'; source.close(); done(); });
  });
  const frames = [...document.querySelectorAll('iframe')];
  await Promise.all(frames.map((frame) => new Promise((done) => {
    frame.onload = done;
    document.getElementById({ f1: 'paper', f2: 'cover', f3: 'script' }[frame.name]).submit();
  })));
  document.body.dataset.done = JSON.stringify(seen);
}
attack();
</script>"""


def serve_attack(panel):
    page = ATTACK.replace('PANEL', panel.rstrip('/')).encode()

    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header('Content-Type', 'text/html; charset=utf-8')
            self.send_header('Content-Length', str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def run_attack(printer_binary, folder):
    printer, _, panel = start_printer(printer_binary, folder)
    browser = server = None
    try:
        server = serve_attack(panel)
        browser = open_browser(folder)
        browser.get(f'http://127.0.0.1:{server.server_address[1]}/')
        WebDriverWait(browser, WAIT_SECONDS).until(
            lambda _: browser.find_element(By.TAG_NAME, 'body').get_attribute('data-done'),
            'the other page has tried everything')
        seen = json.loads(browser.find_element(By.TAG_NAME, 'body').get_attribute('data-done'))
        check(seen == {'state': 'refused', 'stream': 'refused'},
              f'the other page read the printer: {seen}')
        state = api_state(panel)
        check((state['paper'], state['cover'], state['link']) == ('in', 'closed', 'plugged')
              and state['status'] == {'global': 0, 'printer': 0},
              f'the other page changed the printer: {state}')
    finally:
        if browser is not None:
            browser.quit()
        if server is not None:
            server.shutdown()
        stop_printer(printer)


def run_with_token(printer_binary, folder):
    """The panel with a token: opened once with ?token=, it works on (its cookie)."""
    printer, _, panel = start_printer(printer_binary, folder, ('--token', 'p4nel'))
    browser = None
    try:
        check(panel.endswith('/?token=p4nel'), f'the panel\'s address is {panel}')
        browser = open_browser(folder)
        wait = WebDriverWait(browser, WAIT_SECONDS)
        browser.get(panel)
        wait.until(lambda _: browser.find_element(By.TAG_NAME, 'body')
                   .get_attribute('data-stream') == 'live', 'the panel goes live with its token')
        browser.find_element(By.ID, 'cover-button').click()
        wait.until(lambda _: api_state(panel, 'p4nel')['cover'] == 'open',
                   'the cover opens from the panel')
    finally:
        if browser is not None:
            browser.quit()
        stop_printer(printer)


def run(printer_binary, plain_receipt, folder):
    printer, link, panel = start_printer(printer_binary, folder)
    browser = None
    try:
        browser = open_browser(folder)
        wait = WebDriverWait(browser, WAIT_SECONDS)
        by_id = lambda name: browser.find_element(By.ID, name)
        has_text = lambda name, text: lambda _: text in by_id(name).text
        light_is = lambda name, text, mode: lambda _: (
            by_id(name).text == text and by_id(name).get_attribute('data-state') == mode)

        browser.get(panel)
        wait.until(lambda _: by_id('roll').is_displayed()
                   and browser.find_element(By.TAG_NAME, 'body')
                   .get_attribute('data-stream') == 'live', 'the panel loads and goes live')
        check(by_id('receipt-number').text == '0', 'a new printer has receipt number 0')
        # Gone if the page were loaded again.
        browser.execute_script('window.notReloaded = true')

        env = dict(os.environ, TALMER_PRINTER=link, TALMER_SIM_TIMESCALE='1000')
        receipt = subprocess.run([plain_receipt, 'SERIAL', 'COM1,9600,8,N,1,H'], env=env,
                                 stdout=subprocess.PIPE, timeout=30)
        check(receipt.returncode == 0 and b'Printer status D:0, P0' in receipt.stdout,
              f'plain_receipt: exit {receipt.returncode}, {receipt.stdout!r}')

        wait.until(has_text('roll', 'Bułka Standardowa'), 'the item reaches the roll')
        wait.until(has_text('roll', 'Paragon nr 1'), 'the receipt reaches the roll')
        wait.until(lambda _: by_id('receipt-number').text == '1', 'receipt number 1 shows')
        wait.until(has_text('calls', 'name=trline list=na,Bułka Standardowa'),
                   'the item\'s call shows')
        wait.until(has_text('day-table', '0,35'), 'the day\'s gross shows')
        check('0,07' in by_id('day-table').text, 'the day shows the VAT of rate A')
        check(browser.execute_script('return window.notReloaded === true'),
              'the page was loaded again')

        # The receipt as a document: listed live, filtered away by kind, shown as printed.
        # (The rows read in one go: the list may be drawn again meanwhile.)
        receipt_cells = lambda _: browser.execute_script(
            'return [...document.querySelectorAll("#documents tr")]'
            '.map((row) => [...row.cells].map((cell) => cell.textContent))'
            '.filter((cells) => cells[0] === "Receipt")')
        receipts = wait.until(receipt_cells, 'the receipt is listed among the documents')
        check(len(receipts) == 1 and receipts[0][1] == '1' and receipts[0][3] == '0,35',
              f'the documents list the receipt as {receipts}')
        kind = Select(by_id('documents-kind'))
        kind.select_by_value('daily-report')
        wait.until(has_text('documents-note', 'No document of this kind or date.'),
                   'the kind filter leaves no document')
        check(not receipt_cells(None), 'the kind filter hides the receipt')
        kind.select_by_value('')
        wait.until(receipt_cells, 'all kinds list the receipt again')
        browser.find_element(By.XPATH,
                             '//tbody[@id="documents"]/tr[td[1]="Receipt"]//button').click()
        wait.until(has_text('document-text', 'Bułka Standardowa'), 'the receipt shows as printed')
        check('Paragon nr 1' in by_id('document-text').text, 'the receipt\'s text is its own')

        # The paper, from its button; the light, the button and the printer follow.
        check(light_is('light-paper', 'Paper: in', 'ok')(None), 'the paper is in at first')
        by_id('paper-button').click()
        wait.until(light_is('light-paper', 'Paper: out', 'fault'), 'the light shows paper out')
        check('Paper out' in by_id('paper-button').text, 'the button shows the paper out')
        check(api_state(panel)['paper'] == 'out', 'GET /api/state says the paper is out')
        by_id('paper-button').click()
        wait.until(light_is('light-paper', 'Paper: in', 'ok'), 'the light shows paper in')
        check(api_state(panel)['paper'] == 'in', 'GET /api/state says the paper is in')

        # The cable: pulled and plugged in again.
        by_id('link-button').click()
        wait.until(light_is('light-link', 'Cable: pulled', 'fault'), 'the cable light goes out')
        check(api_state(panel)['link'] == 'unplugged', 'GET /api/state: the cable is out')
        by_id('link-button').click()
        wait.until(light_is('light-link', 'Cable: plugged in', 'ok'), 'the cable light is back')
        check(api_state(panel)['link'] == 'plugged', 'GET /api/state: the cable is in')

        # A script line, applied with Enter; a refused one tells why.
        field = by_id('script-line')
        field.send_keys('at 0 cover open', Keys.ENTER)
        wait.until(light_is('light-cover', 'Cover: open', 'fault'), 'the cover light shows open')
        check(api_state(panel)['cover'] == 'open', 'GET /api/state: the cover is open')
        check(field.get_attribute('value') == '', 'an applied line leaves the field')
        field.send_keys('at 0 paper sideways', Keys.ENTER)
        wait.until(has_text('script-result', 'script: line 1: not understood'),
                   'the refusal shows')
        check(field.get_attribute('aria-invalid') == 'true', 'the refused line is marked')
        check(field.get_attribute('value') == 'at 0 paper sideways',
              'a refused line stays to be mended')
        check(api_state(panel)['paper'] == 'in', 'a refused line changes nothing')

        # A program that opened the printer and says nothing: the panel shows
        # it, and its button ends that program's connection.
        host, port = link.rsplit(':', 1)
        silent = socket.create_connection((host, int(port)), timeout=WAIT_SECONDS)
        body = (b'version,1\ntype,1\ncom,COM1,9600,8,N,1,H\nusb,\nscript,\n'
                b'program,silent\n')
        silent.sendall(b'OPEN 1 %d\n' % len(body) + body)
        wait.until(light_is('light-program', 'Program: silent', 'ok'),
                   'the program holding the printer shows')
        by_id('program-button').click()
        wait.until(light_is('light-program', 'Program: none', 'idle'),
                   'the program\'s connection is ended')
        check(not api_state(panel)['connected'], 'GET /api/state: no program holds it')
        silent.settimeout(WAIT_SECONDS)
        while silent.recv(4096):
            pass
        silent.close()

        # The rules in force, listed and cleared from the page.
        field.clear()
        field.send_keys('trend status 32', Keys.ENTER)
        wait.until(has_text('rules', 'trend status 32'), 'the rule in force shows')
        by_id('clear-rules-button').click()
        wait.until(lambda _: by_id('rules').text == 'None', 'the rules are cleared')

        # Each call's answer beside it: a refusal with its description.
        with open(os.path.join(folder, 'own-script.txt'), 'w') as own:
            own.write('trinit status 20\n')
        env['TALMER_SIM_SCRIPT'] = own.name
        request = urllib.request.Request(panel + 'api/cover', data=b'closed', method='POST')
        urllib.request.urlopen(request, timeout=5).close()
        subprocess.run([plain_receipt, 'SERIAL', 'COM1,9600,8,N,1,H'], env=env,
                       stdout=subprocess.PIPE, timeout=30)
        wait.until(has_text('calls', '→ 20 Brak papieru'), 'the refusal shows beside its call')
        check(by_id('open-document').text == 'Nothing open', 'nothing is left open')

        # The reset buttons: power off and on, and a new printer (asked first).
        by_id('paper-button').click()
        wait.until(light_is('light-paper', 'Paper: out', 'fault'), 'the paper is out')
        by_id('power-button').click()
        wait.until(light_is('light-paper', 'Paper: in', 'ok'), 'power: the paper is in')
        by_id('new-button').click()
        browser.switch_to.alert.dismiss()
        check(api_state(panel)['receiptNumber'] == 1, 'a new printer only when confirmed')
        by_id('new-button').click()
        browser.switch_to.alert.accept()
        wait.until(lambda _: by_id('receipt-number').text == '0', 'a new printer: receipt 0')

        # A phone-sized window: one column, and the roll's 40 columns fit.
        browser.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': 360, 'height': 740, 'deviceScaleFactor': 1, 'mobile': True})
        wait.until(lambda _: browser.execute_script('return innerWidth') == 360,
                   'the window narrows')
        fits = browser.execute_script(
            'const roll = document.getElementById("roll");'
            'return document.documentElement.scrollWidth <= innerWidth'
            ' && roll.getBoundingClientRect().right <= innerWidth'
            ' && roll.scrollWidth <= roll.clientWidth')
        check(fits, 'the roll fits a 360 px wide window')
        check(by_id('roll').size['height'] > 0 and 'Paragon nr 1' in by_id('roll').text,
              'the roll shows on a phone-sized window')

        errors = [entry['message'] for entry in browser.get_log('browser')
                  if entry['level'] == 'SEVERE' and 'api/script' not in entry['message']]
        check(not errors, f'the page logged errors: {errors}')
    finally:
        if browser is not None:
            browser.quit()
        stop_printer(printer)


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: panel_test.py TALMER_PRINTER PLAIN_RECEIPT')
    with tempfile.TemporaryDirectory(prefix='panel_test.') as folder:
        try:
            run(sys.argv[1], sys.argv[2], folder)
            run_attack(sys.argv[1], folder)
            run_with_token(sys.argv[1], folder)
        except AssertionError as failure:
            sys.exit(f'panel_test: {failure}')
        except TimeoutException as waited:
            sys.exit(f'panel_test: waited {WAIT_SECONDS} s in vain: {waited.msg}')
    print('panel_test: passed')


if __name__ == '__main__':
    main()
