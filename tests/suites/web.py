"""The page in a real browser, against the native zeddisk on the same images.

Headless Chromium, driven through chromedriver, opens the page from a local
server, loads each fixture through the file input and reads back what the
page shows: the listing's rows, check's findings, the disk map's cells (from
the canvas), a drawn screen's pixels, and the files and images it downloads.
Each is compared with what the native zeddisk gives on the same image. The
images are built here, with the native zeddisk and a few lines of bytes.

The page is also driven from the keyboard alone, on a phone's viewport,
with files dropped on it, and checked by axe-core (AXE, its axe.min.js).

    web.py ZEDDISK DIST WORK AXE
"""

import functools
import gzip
import http.server
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import threading
import time
import zipfile
import zlib

from png_read import read_png  # the suites' own, beside this file
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

ZEDDISK, DIST, WORK, AXE = (os.path.abspath(path) for path in sys.argv[1:5])
FIXTURES = os.path.join(WORK, "fixtures")
DOWNLOADS = os.path.join(WORK, "downloads")
SCREENSHOTS = os.path.join(WORK, "screenshots")

passed = 0
failed = 0


def check(description, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print("ok: " + description)
    else:
        failed += 1
        print("FAILED: " + description)
        if detail:
            print("    " + str(detail)[:2000].replace("\n", "\n    "))


def zeddisk(*args, cwd=FIXTURES, stdin=None):
    """Runs the native zeddisk: (exit status, stdout bytes, stderr text)."""
    run = subprocess.run([ZEDDISK, *args], cwd=cwd, input=stdin, capture_output=True)
    return run.returncode, run.stdout, run.stderr.decode("latin-1")


# ---- fixtures

def pattern(length, seed):
    return bytes((i * 7 + seed * 13 + (i >> 8)) & 0xFF for i in range(length))


def screen_file(mode):
    """A SCREEN$ of the mode as put --screen takes it: display bytes, the
    CLUT, 4 bytes, the second CLUT, 4 bytes, no line interrupts, FFh."""
    display = {1: 6912, 2: 14336, 3: 24576, 4: 24576}[mode]
    clut = bytes((i * 9 + 3) & 0x7F for i in range(16))
    second = bytes((i * 5 + 1) & 0x7F for i in range(16))
    return pattern(display, mode) + clut + bytes(4) + second + bytes(4) + b"\xff"


PROGRAM = '10 REM a program put from text\n20 FOR n=1 TO 10: PRINT n, n*n: NEXT n\n' \
          '30 IF INKEY$="" THEN GO TO 30\n40 DEF PROC go: PRINT "gone": END PROC\n'


def build_content(hosts):
    image = os.path.join(FIXTURES, "content.mgt")
    zeddisk("format", image)
    for mode in (1, 3, 4):
        path = os.path.join(hosts, "mode%d" % mode)
        with open(path, "wb") as out:
            out.write(screen_file(mode))
        zeddisk("put", "--screen", str(mode), "--name", "SCREEN%d" % mode, image, path)
    path = os.path.join(hosts, "program.txt")
    with open(path, "w") as out:
        out.write(PROGRAM)
    zeddisk("put", "--basic", "--name", "PROGRAM", image, path)
    zeddisk("put", image, os.path.join(hosts, "ALPHA"))


def build_fixtures():
    os.makedirs(FIXTURES, exist_ok=True)
    hosts = os.path.join(WORK, "hosts")
    os.makedirs(hosts, exist_ok=True)
    files = {"ALPHA": pattern(3000, 1), "BETA": pattern(12000, 2), "GAMMA": pattern(5, 3),
             "q*name": pattern(700, 4)}
    for name, data in files.items():
        with open(os.path.join(hosts, name), "wb") as out:
            out.write(data)
    sam = os.path.join(FIXTURES, "sam.mgt")
    zeddisk("format", "--label", "WEBTEST", sam)
    zeddisk("put", sam, *[os.path.join(hosts, n) for n in files])
    # A full disk for the timing: 78 files filling it.
    full = os.path.join(FIXTURES, "full.mgt")
    zeddisk("format", full)
    many = []
    for i in range(78):
        path = os.path.join(hosts, "F%02d" % i)
        with open(path, "wb") as out:
            out.write(pattern(9800, i))
        many.append(path)
    zeddisk("put", full, *many)
    zeddisk("convert", sam, os.path.join(FIXTURES, "sam.sad"))
    zeddisk("convert", sam, os.path.join(FIXTURES, "sam.dsk.gz"))
    # A damaged image: an Extended DSK cut short.
    with open(os.path.join(FIXTURES, "sam.dsk.gz"), "rb") as source:
        dsk = gzip.decompress(source.read())
    with open(os.path.join(FIXTURES, "cut.dsk"), "wb") as out:
        out.write(dsk[:len(dsk) // 3])
    with open(sam, "rb") as source:
        image = bytearray(source.read())
    packed = gzip.compress(image)
    with open(os.path.join(FIXTURES, "cut.mgt.gz"), "wb") as out:
        out.write(packed[:len(packed) * 6 // 10])
    # gzip files joined together: one image of two members.
    with open(os.path.join(FIXTURES, "joined.mgt.gz"), "wb") as out:
        out.write(gzip.compress(image[:400000]) + gzip.compress(image[400000:]))
    # Zip archives: one holding the disk (and a text beside it), one holding
    # a gzip disk, one holding two disks.
    with zipfile.ZipFile(os.path.join(FIXTURES, "one.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("readme.txt", "a disk")
        archive.writestr("disks/sam.mgt", bytes(image))
    with zipfile.ZipFile(os.path.join(FIXTURES, "packed.zip"), "w", zipfile.ZIP_STORED) as archive:
        archive.writestr("sam.mgt.gz", gzip.compress(bytes(image)))
    with zipfile.ZipFile(os.path.join(FIXTURES, "two.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("a.mgt", bytes(image))
        archive.writestr("b.mgt", bytes(image))
    # Faults for check: a second entry naming ALPHA's sectors.
    faulty = bytearray(image)
    faulty[256:512] = faulty[0:256]
    faulty[256 + 1:256 + 11] = b"TWIN      "
    with open(os.path.join(FIXTURES, "faulty.mgt"), "wb") as out:
        out.write(faulty)
    # A MasterDOS disk: a label and serial in entry 0, a subdirectory GAMES
    # holding GAMMA, and BETA a +D file (ZX CODE, its header in the entry).
    master = bytearray(image)
    master[210:220] = b"MASTERDISK"
    master[252:254] = b"\x12\x34"
    master[255] = 0
    master[4 * 256] = 21                    # entry 4: the subdirectory
    master[4 * 256 + 1:4 * 256 + 11] = b"GAMES     "
    master[4 * 256 + 250] = 1
    master[2 * 256 + 254] = 1               # GAMMA lives in it
    master[3 * 256 + 1:3 * 256 + 11] = b"PRICE\xa3    "  # a byte beyond ASCII
    beta = 1 * 256
    master[beta] = 4                        # ZX CODE
    master[beta + 210] = 0
    master[beta + 211] = 3
    master[beta + 212:beta + 218] = struct.pack("<HHH", 11000, 32768, 0)
    with open(os.path.join(FIXTURES, "master.mgt"), "wb") as out:
        out.write(master)
    # GAMMA erased: the page puts it back.
    shutil.copy(sam, os.path.join(FIXTURES, "erased.mgt"))
    zeddisk("rm", os.path.join(FIXTURES, "erased.mgt"), "GAMMA")
    build_content(hosts)
    return hosts


# ---- the browser

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--window-size=1400,1200"]:
        options.add_argument(argument)
    options.add_experimental_option("prefs", {
        "download.default_directory": DOWNLOADS,
        "download.prompt_for_download": False,
    })
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": DOWNLOADS})
    return driver


def wait_for(driver, condition, seconds=20):
    return WebDriverWait(driver, seconds).until(lambda d: condition(d))


def load_page(driver, url):
    driver.get(url)
    wait_for(driver, lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))


def open_image(driver, path):
    """Chooses the image in the file input; waits until it is listed."""
    driver.execute_script("window.zedTiming = null")
    driver.find_element(By.ID, "image-input").send_keys(path)
    wait_for(driver, lambda d: d.execute_script("return window.zedTiming !== null"))


def messages(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('#messages li.error')].map(l => l.textContent)")


def page_rows(driver):
    return driver.execute_script("""
        return [...document.querySelectorAll('#listing tbody tr')].map(
            row => [...row.querySelectorAll('td')].slice(1).map(td => td.textContent));""")


def long_listing(image):
    """ls -l's TYPE, TRACK and DETAILS of each file, the details less the
    start and execute addresses, which the page shows in columns of their
    own."""
    lines = zeddisk("ls", "-l", image)[1].decode("latin-1").split("\n")
    details_at = lines[0].index("DETAILS")
    rows = []
    for line in lines[1:]:
        if not line or line.startswith(("family:", "label:")) or line[0].isdigit():
            break
        details = [part for part in line[details_at:].split(", ")
                   if part and not part.startswith(("start ", "execute "))]
        rows.append((line[:27].rstrip(), line[27:].split()[2], ", ".join(details)))
    return rows


def native_rows(image, order=None):
    listing = json.loads(zeddisk("ls", "--json", image)[1])
    rows = []
    for f, (type_words, track, details) in zip(listing["files"], long_listing(image)):
        flags = ("P" if f["protected"] else "-") + ("H" if f["hidden"] else "-") + \
                ("C" if f["compressed"] else "-")
        shown = lambda v: "" if v is None else str(v)
        rows.append([f["name"], type_words, str(f["sectors"]), str(f["length"]),
                     shown(f["start"]), shown(f["execute"]), track,
                     str(f["first_sector"]), flags, details])
    return rows


def clear_downloads():
    shutil.rmtree(DOWNLOADS, ignore_errors=True)
    os.makedirs(DOWNLOADS)


def downloaded(name, seconds=20):
    """The bytes of a finished download."""
    path = os.path.join(DOWNLOADS, name)
    deadline = time.time() + seconds
    while time.time() < deadline:
        partial = [n for n in os.listdir(DOWNLOADS) if n.endswith(".crdownload")]
        if os.path.exists(path) and not partial:
            with open(path, "rb") as data:
                return data.read()
        time.sleep(0.1)
    return None


def click_row(driver, name):
    for row in driver.find_elements(By.CSS_SELECTOR, "#listing tbody tr"):
        if row.get_attribute("data-name") == name:
            row.find_elements(By.TAG_NAME, "td")[1].click()
            return
    raise KeyError(name)


def pick_rows(driver, names):
    for row in driver.find_elements(By.CSS_SELECTOR, "#listing tbody tr"):
        box = row.find_element(By.CSS_SELECTOR, "input.pick")
        if (row.get_attribute("data-name") in names) != box.is_selected():
            box.click()


def erase_selected(driver, accept=True):
    """Erase selected, and the answer to the page's question."""
    driver.find_element(By.ID, "erase-selected").click()
    asked = wait_for(driver, lambda d: d.switch_to.alert)
    question = asked.text
    asked.accept() if accept else asked.dismiss()
    return question


def map_marks(driver):
    """The map's cells as marks, read back from the canvas's pixels: the
    colours the page gives directory, free, shared and damaged sectors, and
    any other colour as a file ('f')."""
    return driver.execute_script("""
        const canvas = document.getElementById('map');
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        const known = {'122,122,122': '#', '255,255,255': '.', '224,0,0': '!', '0,0,0': 'x'};
        let marks = '';
        for (let i = 0; i < 1600; i++) {
          const head = Math.floor(i / 800), track = Math.floor((i % 800) / 10), sector = i % 10;
          const x = 2 + track * 8 + 3, y = 2 + head * 96 + sector * 8 + 3;
          const at = (y * canvas.width + x) * 4;
          const key = pixels[at] + ',' + pixels[at + 1] + ',' + pixels[at + 2];
          marks += known[key] || 'f';
        }
        return marks;""")


def native_marks(image):
    """zeddisk map's letters in the page's order (side, track, sector), each
    file's letter as 'f'."""
    lines = zeddisk("map", image)[1].decode("latin-1").split("\n")
    sides = [lines[1:11], lines[12:22]]
    marks = ""
    for side in sides:
        for track in range(80):
            for sector in range(10):
                mark = side[sector][track]
                marks += mark if mark in "#.!x" else "f"
    return marks


def screenshot(driver, name, element=None):
    """Keeps a picture of the page, from the top or from the element."""
    os.makedirs(SCREENSHOTS, exist_ok=True)
    if element:
        driver.execute_script("document.getElementById(arguments[0]).scrollIntoView()", element)
    else:
        driver.execute_script("window.scrollTo(0, 0)")
    driver.save_screenshot(os.path.join(SCREENSHOTS, name + ".png"))


# ---- the checks

def same_copy(source, name):
    """A copy of a fixture for the native zeddisk to change."""
    folder = os.path.join(WORK, "native")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    shutil.copyfile(os.path.join(FIXTURES, source), path)
    return folder, path


def check_listing(driver, name):
    """The listing, check's findings and the map of one fixture."""
    open_image(driver, os.path.join(FIXTURES, name))
    check(f"{name}: the listing's rows are zeddisk ls's", page_rows(driver) == native_rows(name),
          f"page {page_rows(driver)}\nnative {native_rows(name)}")
    native_check = json.loads(zeddisk("check", "--json", name)[1])
    findings = driver.execute_script(
        "return [...document.querySelectorAll('#findings li')].map(l => l.textContent)")
    expected = [("the disk" if p["file"] is None else p["file"]) + ": " +
                ("warning: " if p["warning"] else "") + p["problem"]
                for p in native_check["problems"]]
    check(f"{name}: check's findings are zeddisk check's", findings == expected,
          f"page {findings}\nnative {expected}")
    check(f"{name}: the map's cells are zeddisk map's", map_marks(driver) == native_marks(name))
    check(f"{name}: no error lines, as zeddisk says none", messages(driver) == [],
          messages(driver))


def check_sorting(driver):
    """A heading sorts the rows by its column, and again the other way."""
    open_image(driver, os.path.join(FIXTURES, "sam.mgt"))
    rows = native_rows("sam.mgt")
    heading = driver.find_element(By.CSS_SELECTOR, "#listing th[data-key=length]")
    heading.click()
    up = sorted(rows, key=lambda row: int(row[3]))
    check("a click on Length sorts the rows by length", page_rows(driver) == up)
    heading.click()
    check("a second click sorts them the other way", page_rows(driver) == up[::-1])
    driver.find_element(By.CSS_SELECTOR, "#listing th[data-key=name]").click()
    check("a click on Name sorts them by name",
          [r[0] for r in page_rows(driver)] == sorted((r[0] for r in rows), key=str.lower))


def check_downloads(driver, hosts):
    open_image(driver, os.path.join(FIXTURES, "sam.mgt"))
    clear_downloads()
    click_row(driver, "BETA")
    wait_for(driver, lambda d: d.find_element(By.ID, "hex").is_displayed())
    screenshot(driver, "hex-view", "viewer")
    driver.find_element(By.ID, "download-file").click()
    check("a file downloaded is zeddisk cat's bytes",
          downloaded("BETA") == zeddisk("cat", "sam.mgt", "BETA")[1])
    clear_downloads()
    driver.find_element(By.ID, "with-header").click()
    driver.find_element(By.ID, "download-file").click()
    check("a file downloaded with its header is zeddisk cat --header's bytes",
          downloaded("BETA") == zeddisk("cat", "--header", "sam.mgt", "BETA")[1])
    driver.find_element(By.ID, "with-header").click()
    clear_downloads()
    pick_rows(driver, ["ALPHA", "GAMMA", "q*name"])
    driver.find_element(By.ID, "download-selected").click()
    archive = downloaded("sam.mgt.zip")
    members = {}
    if archive is not None:
        with zipfile.ZipFile(io.BytesIO(archive)) as opened:
            members = {n: opened.read(n) for n in opened.namelist()}
    expected = {n: zeddisk("cat", "sam.mgt", n)[1] for n in ["ALPHA", "GAMMA", "q*name"]}
    check("several files download as a zip of zeddisk cat's bytes", members == expected,
          sorted(members))


def canvas_rgb(driver, scale):
    """The screen canvas's pixels, one of each scale x scale block, as RGB."""
    return driver.execute_script("""
        const canvas = document.getElementById('screen');
        const scale = arguments[0];
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        const width = canvas.width / scale, height = canvas.height / scale;
        const out = [width, height];
        for (let y = 0; y < height; y++)
          for (let x = 0; x < width; x++) {
            const at = ((y * scale) * canvas.width + x * scale) * 4;
            out.push(pixels[at], pixels[at + 1], pixels[at + 2]);
          }
        return out;""", scale)


def check_content(driver, hosts):
    open_image(driver, os.path.join(FIXTURES, "content.mgt"))
    for mode in (1, 3, 4):
        name = "SCREEN%d" % mode
        click_row(driver, name)
        wait_for(driver, lambda d: d.find_element(By.ID, "screen").is_displayed())
        screenshot(driver, "screen-mode%d" % mode, "viewer")
        values = canvas_rgb(driver, 2)
        status, png, _ = zeddisk("show", "content.mgt", name)
        width, height, rgb = read_png(png) if status == 0 else (0, 0, b"")
        check(f"a MODE {mode} SCREEN$ is drawn at twice its size with zeddisk show's pixels",
              values[:2] == [width, height] and bytes(values[2:]) == rgb,
              f"page {values[:2]}, native {width} x {height}")
    click_row(driver, "SCREEN1")
    wait_for(driver, lambda d: d.find_element(By.ID, "screen").is_displayed())
    first = canvas_rgb(driver, 2)
    driver.find_element(By.ID, "second-phase").click()
    values = canvas_rgb(driver, 2)
    driver.find_element(By.ID, "second-phase").click()
    width, height, rgb = read_png(zeddisk("show", "--phase", "2", "content.mgt", "SCREEN1")[1])
    check("the second phase is zeddisk show --phase 2's picture, not the first",
          values[:2] == [width, height] and bytes(values[2:]) == rgb and values != first)
    click_row(driver, "PROGRAM")
    wait_for(driver, lambda d: d.find_element(By.ID, "basic").is_displayed())
    screenshot(driver, "basic-program", "viewer")
    shown = driver.execute_script("return document.getElementById('basic').textContent")
    check("a BASIC program is shown as zeddisk list's text",
          shown == zeddisk("list", "content.mgt", "PROGRAM")[1].decode(), shown)
    # A program put from text, against put --basic.
    driver.find_element(By.ID, "as-basic").click()
    path = os.path.join(hosts, "PROG2")
    with open(path, "w") as out:
        out.write(PROGRAM.replace("gone", "gone again"))
    driver.find_element(By.ID, "put-input").send_keys(path)
    wait_for(driver, lambda d: any(r[0] == "PROG2" for r in page_rows(d)))
    driver.find_element(By.ID, "as-basic").click()
    clear_downloads()
    driver.find_element(By.ID, "download-image").click()
    folder, native = same_copy("content.mgt", "content.mgt")
    zeddisk("put", "--basic", native, path, cwd=folder)
    with open(native, "rb") as data:
        check("a program put from text gives zeddisk put --basic's image",
              downloaded("content.mgt") == data.read())


def check_changes(driver, hosts, image, put_name):
    """Put, erase and name on the page, then the image downloaded, against
    the native zeddisk doing the same on a copy."""
    open_image(driver, os.path.join(FIXTURES, image))
    put_host = os.path.join(hosts, put_name)
    with open(put_host, "wb") as out:
        out.write(pattern(20000, 9))
    driver.find_element(By.ID, "put-input").send_keys(put_host)
    wait_for(driver, lambda d: any(r[0] == put_name for r in page_rows(d)))
    pick_rows(driver, ["GAMMA"])
    erase_selected(driver)
    wait_for(driver, lambda d: not any(r[0] == "GAMMA" for r in page_rows(d)))
    label = driver.find_element(By.ID, "label-input")
    label.clear()
    label.send_keys("CHANGED")
    driver.find_element(By.ID, "set-label").click()
    screenshot(driver, "after-changes-" + image.replace(".", "-"))
    clear_downloads()
    driver.find_element(By.ID, "download-image").click()
    page_image = downloaded(image)
    folder, path = same_copy(image, image)
    zeddisk("put", path, put_host, cwd=folder)
    zeddisk("rm", path, "GAMMA", cwd=folder)
    zeddisk("label", path, "CHANGED", cwd=folder)
    with open(path, "rb") as native:
        native_image = native.read()
    if image.endswith(".gz") and page_image is not None:
        check(f"{image}: the downloaded image is gzip", page_image[:2] == b"\x1f\x8b")
        page_image, native_image = gzip.decompress(page_image), gzip.decompress(native_image)
    check(f"{image}: the image downloaded after put, rm and label is zeddisk's",
          page_image is not None and page_image == native_image,
          "no download" if page_image is None else f"{len(page_image)} / {len(native_image)} bytes")
    check(f"{image}: put's errors are shown as lines", messages(driver) == [], messages(driver))


def check_undelete(driver):
    """An erased file listed as zeddisk ls --erased lists it, and put back
    as zeddisk undelete puts it back."""
    open_image(driver, os.path.join(FIXTURES, "erased.mgt"))
    wait_for(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#erased tbody tr"))
    rows = [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")][:4]
            for row in driver.find_elements(By.CSS_SELECTOR, "#erased tbody tr")]
    check("the erased files are listed as zeddisk ls --erased lists them",
          rows == [["GAMMA", "whole", "CODE", "5"]], rows)
    screenshot(driver, "erased-files")
    driver.find_element(By.CSS_SELECTOR, "#erased tbody tr button").click()
    wait_for(driver, lambda d: any(r[0] == "GAMMA" for r in page_rows(d)))
    screenshot(driver, "after-undelete")
    clear_downloads()
    driver.find_element(By.ID, "download-image").click()
    folder, path = same_copy("erased.mgt", "erased.mgt")
    zeddisk("undelete", path, "GAMMA", cwd=folder)
    with open(path, "rb") as native:
        check("undeleting on the page gives zeddisk undelete's image",
              downloaded("erased.mgt") == native.read())


def check_subdirectory(driver):
    """A MasterDOS file in a subdirectory, by its path: taken out, then erased."""
    open_image(driver, os.path.join(FIXTURES, "master.mgt"))
    clear_downloads()
    click_row(driver, "GAMES/GAMMA")
    driver.find_element(By.ID, "download-file").click()
    check("a file in a subdirectory downloads as zeddisk cat's bytes",
          downloaded("GAMES%2FGAMMA") == zeddisk("cat", "master.mgt", "GAMES/GAMMA")[1])
    clear_downloads()
    click_row(driver, "PRICE%A3")
    driver.find_element(By.ID, "download-file").click()
    check("a file whose name has a byte beyond ASCII downloads as zeddisk cat's bytes",
          downloaded("PRICE%A3") == zeddisk("cat", "master.mgt", b"PRICE\xa3")[1])
    pick_rows(driver, ["GAMES/GAMMA", "BETA", "PRICE%A3"])
    erase_selected(driver)
    wait_for(driver, lambda d: len(page_rows(d)) == len(native_rows("master.mgt")) - 3)
    clear_downloads()
    driver.find_element(By.ID, "download-image").click()
    folder, path = same_copy("master.mgt", "master.mgt")
    zeddisk("rm", path, "GAMES/GAMMA", "BETA", b"PRICE\xa3", cwd=folder)
    with open(path, "rb") as native:
        check("erasing files of a MasterDOS disk gives zeddisk rm's image",
              downloaded("master.mgt") == native.read())


def check_zip(driver):
    """A zip archive holding one disk is that disk, read-only, with the
    native note; downloaded as it came. One holding two is refused."""
    for name in ["one.zip", "packed.zip"]:
        open_image(driver, os.path.join(FIXTURES, name))
        native = [l for l in zeddisk("ls", name)[2].split("\n") if l]
        check(f"{name}: the disk inside is listed, with zeddisk's note",
              page_rows(driver) == native_rows(name) and messages(driver) == native,
              f"page {messages(driver)}\nnative {native}")
        check(f"{name}: the map's cells are zeddisk map's", map_marks(driver) == native_marks(name))
    clear_downloads()
    driver.find_element(By.ID, "download-image").click()
    with open(os.path.join(FIXTURES, "packed.zip"), "rb") as archive:
        check("a zip archive downloads as it came", downloaded("packed.zip") == archive.read())
    open_image(driver, os.path.join(FIXTURES, "two.zip"))
    native = [l for l in zeddisk("ls", "two.zip")[2].split("\n") if l]
    check("a zip archive of two disks is refused with zeddisk's lines",
          page_rows(driver) == [] and messages(driver) == native,
          f"page {messages(driver)}\nnative {native}")


def check_errors(driver, hosts):
    """A damaged image opens as far as it can be read, with the native
    program's notes as lines on the page; a refused put says why."""
    open_image(driver, os.path.join(FIXTURES, "cut.dsk"))
    native = [l for l in zeddisk("ls", "cut.dsk")[2].split("\n") if l]
    check("a damaged image's notes are the native program's lines, each once",
          native and all(messages(driver).count(line) == 1 for line in native),
          f"page {messages(driver)}\nnative {native}")
    check("a damaged image is listed as far as it can be read",
          page_rows(driver) == native_rows("cut.dsk"))
    screenshot(driver, "damaged-image")
    # A gzip stream cut short: what came out before the cut, read-only.
    open_image(driver, os.path.join(FIXTURES, "cut.mgt.gz"))
    native = [l for l in zeddisk("ls", "cut.mgt.gz")[2].split("\n") if l]
    check("a gzip cut short is listed as far as it can be read, with the native note",
          page_rows(driver) == native_rows("cut.mgt.gz") and messages(driver) == native,
          f"page {messages(driver)}\nnative {native}")
    driver.find_element(By.ID, "replace").click()
    driver.find_element(By.ID, "put-input").send_keys(os.path.join(hosts, "ALPHA"))
    wait_for(driver, lambda d: len(messages(d)) > 1)
    driver.find_element(By.ID, "replace").click()
    folder, _ = same_copy("cut.mgt.gz", "cut.mgt.gz")
    shutil.copy(os.path.join(hosts, "ALPHA"), folder)
    put_native = zeddisk("put", "--force", "cut.mgt.gz", "ALPHA", cwd=folder)[2]
    check("a put on a read-only image fails as zeddisk put does",
          messages(driver)[1:] == [l for l in put_native.split("\n") if l and l not in native],
          f"page {messages(driver)}\nnative {put_native}")
    open_image(driver, os.path.join(FIXTURES, "sam.mgt"))
    long_name = os.path.join(hosts, "much-too-long-a-name")
    with open(long_name, "wb") as out:
        out.write(b"x")
    driver.find_element(By.ID, "put-input").send_keys(long_name)
    wait_for(driver, lambda d: messages(d))
    native = zeddisk("put", os.path.join(FIXTURES, "sam.mgt"), "much-too-long-a-name",
                     cwd=hosts)[2].strip()
    native = native.replace("(--name gives another)",
                            "(rename the host file to a name of one to ten characters)")
    check("a put refused shows zeddisk put's error, in the page's words",
          messages(driver) == [native],
          f"page {messages(driver)}\nnative {native}")


def check_timing(driver):
    times = []
    for _ in range(3):
        open_image(driver, os.path.join(FIXTURES, "full.mgt"))
        times.append(driver.execute_script("return window.zedTiming.listedAndMapped"))
    check("the full image is listed", len(page_rows(driver)) == 78)
    screenshot(driver, "listing-and-map")
    print("timing: a full 819200-byte image (78 files) listed and its map drawn in "
          + ", ".join("%.0f ms" % t for t in times) + " (report, not a pass/fail)")

# ---- a new user's page: before an image, the keyboard, drops, changes
# kept, axe-core, a phone, hostile archives

def active(driver):
    return driver.execute_script(
        "const e = document.activeElement; return e.id || e.dataset.name || e.textContent")


def tab_to(driver, wanted, presses=60):
    """Tabs from where the focus is until `wanted` (an id, a row's name or a
    button's words) has it; True when it was reached."""
    for _ in range(presses):
        driver.switch_to.active_element.send_keys(Keys.TAB)
        if active(driver) == wanted:
            return True
    return False


def from_the_top(driver):
    driver.execute_script("document.activeElement.blur(); window.scrollTo(0, 0)")


def check_before_image(driver):
    shown = driver.execute_script(
        "return getComputedStyle(document.getElementById('disk')).display")
    check("before an image nothing of the disk shows", shown == "none", shown)
    status = driver.find_element(By.ID, "status").text
    check("before an image the page says what to do", "Open an image" in status, status)
    from_the_top(driver)
    check("Tab reaches Open an image…", tab_to(driver, "open-image"))
    screenshot(driver, "before-an-image")


def check_file_url(driver):
    driver.get("file://" + os.path.join(DIST, "index.html"))
    status = wait_for(driver, lambda d: d.find_element(By.ID, "status").text.find("file://") >= 0 and
                      d.find_element(By.ID, "status").text)
    check("under file:// the page says it must be served", "http.server" in status, status)


def check_keyboard(driver):
    """Opened, viewed, sorted, ticked and erased with keys alone."""
    open_image(driver, os.path.join(FIXTURES, "sam.mgt"))
    from_the_top(driver)
    check("Tab reaches Put files…", tab_to(driver, "put-files"))
    from_the_top(driver)
    check("Tab reaches the Length heading", tab_to(driver, "Length"))
    driver.switch_to.active_element.send_keys(Keys.ENTER)
    rows = native_rows("sam.mgt")
    check("Enter on a heading sorts by it",
          page_rows(driver) == sorted(rows, key=lambda row: int(row[3])) and
          driver.execute_script("return document.querySelector('th[data-key=length]')"
                                ".getAttribute('aria-sort')") == "ascending")
    from_the_top(driver)
    check("Tab reaches a row", tab_to(driver, "BETA"))
    driver.switch_to.active_element.send_keys(Keys.ENTER)
    title = wait_for(driver, lambda d: d.find_element(By.ID, "viewer-title").text)
    check("Enter on a row shows the file", title.startswith("BETA"), title)
    from_the_top(driver)
    tab_to(driver, "GAMMA")
    driver.switch_to.active_element.send_keys(Keys.TAB)  # its box
    driver.switch_to.active_element.send_keys(Keys.SPACE)
    check("Space ticks a row's box", driver.execute_script(
        "return document.querySelector('tr[data-name=GAMMA] input.pick').checked"))
    check("Tab reaches Erase selected", tab_to(driver, "erase-selected"))
    driver.switch_to.active_element.send_keys(Keys.ENTER)
    asked = wait_for(driver, lambda d: d.switch_to.alert)
    question = asked.text
    asked.accept()
    check("erasing asks first, naming the file", "GAMMA" in question, question)
    wait_for(driver, lambda d: not any(r[0] == "GAMMA" for r in page_rows(d)))
    check("Enter on Erase selected erases the ticked file", True)
    clear_downloads()
    check("Tab reaches Download the image", tab_to(driver, "download-image"))
    driver.switch_to.active_element.send_keys(Keys.ENTER)
    folder, path = same_copy("sam.mgt", "sam.mgt")
    zeddisk("rm", path, "GAMMA", cwd=folder)
    with open(path, "rb") as native:
        check("Enter on Download the image downloads it, as zeddisk rm leaves it",
              downloaded("sam.mgt") == native.read())


def drop(driver, target, path):
    """Drops the host file on the element of that id (or the page's body)."""
    with open(path, "rb") as data:
        payload = list(data.read())
    driver.execute_script("""
        const [target, name, bytes] = arguments;
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(bytes)], name));
        const element = target ? document.getElementById(target) : document.body;
        element.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true,
                                                     cancelable: true}));""",
                          target, os.path.basename(path), payload)


def check_drops_and_changes(driver, hosts):
    """An image dropped on an open disk opens; a file dropped on the list is
    put; changes not downloaded are asked about before they are lost."""
    open_image(driver, os.path.join(FIXTURES, "content.mgt"))
    driver.execute_script("window.zedTiming = null")
    drop(driver, "", os.path.join(FIXTURES, "sam.mgt"))
    wait_for(driver, lambda d: d.execute_script("return window.zedTiming !== null"))
    check("an image dropped on an open disk opens", page_rows(driver) == native_rows("sam.mgt"))
    drop(driver, "files", os.path.join(hosts, "BETA"))
    wait_for(driver, lambda d: len(page_rows(d)) == 5 or messages(d))
    rows = page_rows(driver)
    check("a file dropped on the list of files is put on the disk",
          messages(driver) and "already on the disk" in messages(driver)[0],
          messages(driver))
    path = os.path.join(hosts, "ZETA")
    with open(path, "wb") as out:
        out.write(pattern(100, 5))
    drop(driver, "listing", path)
    wait_for(driver, lambda d: any(r[0] == "ZETA" for r in page_rows(d)))
    check("a drop on the listing puts the file as CODE",
          [r[1] for r in page_rows(driver) if r[0] == "ZETA"] == ["CODE (SAM)"])
    leaving = driver.execute_script("""
        const event = new Event('beforeunload', {cancelable: true});
        window.dispatchEvent(event);
        return event.defaultPrevented;""")
    check("leaving with changes not downloaded is asked about", leaving)
    driver.find_element(By.ID, "image-input").send_keys(os.path.join(FIXTURES, "content.mgt"))
    asked = wait_for(driver, lambda d: d.switch_to.alert)
    asked.dismiss()
    check("opening another image over changes asks, and No keeps them",
          any(r[0] == "ZETA" for r in page_rows(driver)))
    pick_rows(driver, ["ZETA"])
    erase_selected(driver, accept=False)
    check("No to erasing erases nothing", any(r[0] == "ZETA" for r in page_rows(driver)))
    clear_downloads()
    driver.find_element(By.ID, "download-image").click()
    downloaded("sam.mgt")
    leaving = driver.execute_script("""
        const event = new Event('beforeunload', {cancelable: true});
        window.dispatchEvent(event);
        return event.defaultPrevented;""")
    check("once downloaded, leaving is not asked about", not leaving)


def check_names_and_colours(driver):
    open_image(driver, os.path.join(FIXTURES, "spaced.mgt"))
    shown = driver.execute_script(
        "return document.querySelector('#listing tbody td.name').innerText")
    check("a name's run of spaces is shown as it is", shown == "MARY    .M", repr(shown))
    summary = driver.find_element(By.ID, "summary").text
    check("one file is \"1 file\"", "1 file," in summary, summary)
    open_image(driver, os.path.join(FIXTURES, "full.mgt"))
    colours = driver.execute_script("""
        const canvas = document.getElementById('map');
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        const seen = new Set();
        const known = new Set(['122,122,122', '255,255,255', '224,0,0', '0,0,0']);
        for (let i = 0; i < 1600; i++) {
          const head = Math.floor(i / 800), track = Math.floor((i % 800) / 10), sector = i % 10;
          const x = 2 + track * 8 + 3, y = 2 + head * 96 + sector * 8 + 3;
          const at = (y * canvas.width + x) * 4;
          const key = pixels[at] + ',' + pixels[at + 1] + ',' + pixels[at + 2];
          if (!known.has(key)) seen.add(key);
        }
        return seen.size;""")
    check("each of 78 files has a colour of its own on the map",
          colours == 78, f"{colours} colours for 78 files")


def axe_violations(driver):
    with open(AXE) as source:
        driver.execute_script(source.read())
    result = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        axe.run(document).then((r) => done(r.violations.map(
            (v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '))));""")
    return result


def check_axe(driver):
    driver.set_script_timeout(60)
    found = axe_violations(driver)
    check("axe-core: no violation before an image", found == [], found)
    open_image(driver, os.path.join(FIXTURES, "content.mgt"))
    click_row(driver, "SCREEN1")
    found = axe_violations(driver)
    check("axe-core: no violation with a disk open and a screen shown", found == [], found)
    open_image(driver, os.path.join(FIXTURES, "faulty.mgt"))
    click_row(driver, "ALPHA")
    found = axe_violations(driver)
    check("axe-core: no violation with findings and bytes shown", found == [], found)


def check_phone(driver):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True})
    try:
        open_image(driver, os.path.join(FIXTURES, "content.mgt"))
        click_row(driver, "SCREEN3")
        wait_for(driver, lambda d: d.find_element(By.ID, "screen").is_displayed())
        sizes = driver.execute_script("""
            const width = (id) => document.getElementById(id).getBoundingClientRect().right;
            const shown = [...document.querySelectorAll('#listing thead th')].filter(
                (th) => th.getBoundingClientRect().right <= width('listing') &&
                        th.getBoundingClientRect().left <
                        document.querySelector('.table-box').getBoundingClientRect().right);
            return {page: document.documentElement.scrollWidth, map: width('map'),
                    screen: width('screen'), columns: shown.length};""")
        check("on a 390 px phone nothing is wider than the screen",
              sizes["page"] <= 390 and sizes["map"] <= 390 and sizes["screen"] <= 390, sizes)
        check("on a 390 px phone the listing shows more than the names", sizes["columns"] >= 4,
              sizes)
        screenshot(driver, "phone-screen", "viewer")
        screenshot(driver, "phone-listing")
        found = axe_violations(driver)
        check("axe-core: no violation on the phone", found == [], found)
        print("the keyboard flows again, on the phone:")
        check_keyboard(driver)
    finally:
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def renderers(root):
    """The page renderers of the browser that the chromedriver `root` runs."""
    parents, kinds = {}, {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                parents[int(pid)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{pid}/cmdline", "rb") as line:
                kinds[int(pid)] = b"--type=renderer" in line.read()
        except OSError:
            pass
    def under_root(pid):
        while pid > 1:
            if pid == root:
                return True
            pid = parents.get(pid, 0)
        return False
    return [pid for pid, renderer in kinds.items() if renderer and under_root(pid)]


def memory_kb(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def check_bombs(driver):
    """Archives that unpack to far more than they say are refused at once,
    as the programs refuse them, in a fresh browser whose renderers' peak
    memory is measured (Linux's VmHWM, reset before each)."""
    driver = start_browser()
    server = serve(DIST)
    try:
        load_page(driver, "http://127.0.0.1:%d/" % server.server_address[1])
        for name in ["bomb.zip", "bomb.mgt.gz"]:
            check_bomb(driver, name)
    finally:
        driver.quit()
        server.shutdown()


def check_bomb(driver, name):
    pids = renderers(driver.service.process.pid)
    for pid in pids:
        with open(f"/proc/{pid}/clear_refs", "w") as clear:
            clear.write("5")
    before = {pid: memory_kb(pid, "VmRSS") for pid in pids}
    began = driver.execute_script("return performance.now()")
    open_image(driver, os.path.join(FIXTURES, name))
    spent = (driver.execute_script("return window.zedTiming.doneAt") - began) / 1000
    grown = max([memory_kb(pid, "VmHWM") - before[pid] for pid in pids] or [-1]) / 1024
    check(f"{name}: the page's memory grows by less than 100 MB ({grown:.0f} MB)",
          0 <= grown < 100, pids)
    native = [l.replace(": read-only", "") for l in zeddisk("ls", name)[2].split("\n") if l]
    check(f"{name}: refused within 1 s, as zeddisk refuses it", spent < 1.0 and
          page_rows(driver) == [] and messages(driver) == native,
          f"{spent:.2f} s; page {messages(driver)}\nnative {native}")
    print(f"timing: {name} refused in {spent * 1000:.0f} ms, its renderer's memory grown "
          f"by {grown:.0f} MB at most")


def build_hostile():
    """A zip whose entry says 800 KiB of a member that unpacks to 400 MiB,
    and a gzip of 400 MiB."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    zeros = bytes(1 << 20)
    packed = b"".join(packer.compress(zeros) for _ in range(400)) + packer.flush()
    name = b"bomb.mgt"
    crc = 0
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(packed), 819200,
                        len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc,
                          len(packed), 819200, len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central),
                      len(local) + len(packed), 0)
    with open(os.path.join(FIXTURES, "bomb.zip"), "wb") as out:
        out.write(local + packed + central + end)
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    with open(os.path.join(FIXTURES, "bomb.mgt.gz"), "wb") as out:
        out.write(b"".join(packer.compress(zeros) for _ in range(400)) + packer.flush())
    spaced = os.path.join(FIXTURES, "spaced.mgt")
    zeddisk("format", spaced)
    zeddisk("put", "--name", "MARY    .M", spaced, "-", stdin=b"a name with spaces")

def check_put_fields_and_saving(driver, hosts):
    """Put with a disk name and CODE addresses, and a program with its
    autorun line; the disk saved in another container; a screen as PNG; a
    new blank disk: each against the native zeddisk."""
    open_image(driver, os.path.join(FIXTURES, "sam.mgt"))
    code_host = os.path.join(hosts, "code.bin")
    with open(code_host, "wb") as out:
        out.write(pattern(3000, 11))
    driver.find_element(By.ID, "put-name").send_keys("RENAMED")
    driver.find_element(By.ID, "put-code").send_keys("&8000,$9C40")
    driver.find_element(By.ID, "put-input").send_keys(code_host)
    wait_for(driver, lambda d: any(r[0] == "RENAMED" for r in page_rows(d)) or messages(d))
    for field in ("put-name", "put-code"):
        driver.find_element(By.ID, field).clear()
    program = os.path.join(hosts, "autorun.bas")
    with open(program, "w") as out:
        out.write(PROGRAM)
    driver.find_element(By.ID, "as-basic").click()
    driver.find_element(By.ID, "put-line").send_keys("20")
    driver.find_element(By.ID, "put-input").send_keys(program)
    wait_for(driver, lambda d: any(r[0] == "autorun" for r in page_rows(d)) or messages(d))
    driver.find_element(By.ID, "as-basic").click()
    driver.find_element(By.ID, "put-line").clear()
    check("put with a name, addresses and an autorun line says nothing wrong",
          messages(driver) == [], messages(driver))
    folder, path = same_copy("sam.mgt", "sam.mgt")
    zeddisk("put", "--name", "RENAMED", "--code", "32768,40000", path, code_host, cwd=folder)
    zeddisk("put", "--basic", "--line", "20", path, program, cwd=folder)
    clear_downloads()
    driver.find_element(By.ID, "download-image").click()
    with open(path, "rb") as native:
        native_image = native.read()
    check("the image is zeddisk put --name --code and put --basic --line's",
          downloaded("sam.mgt") == native_image)
    for suffix in (".dsk", ".sad", ".dsk.gz"):
        clear_downloads()
        Select(driver.find_element(By.ID, "save-as")).select_by_value(suffix)
        driver.find_element(By.ID, "download-as").click()
        page = downloaded("sam" + suffix)
        zeddisk("convert", "--force", path, os.path.join(folder, "sam" + suffix), cwd=folder)
        with open(os.path.join(folder, "sam" + suffix), "rb") as native:
            expected = native.read()
        if suffix.endswith(".gz") and page is not None:
            page, expected = gzip.decompress(page), gzip.decompress(expected)
        check(f"the disk saved as {suffix} is zeddisk convert's", page == expected,
              "no download" if page is None else f"{len(page)} / {len(expected)} bytes")
    open_image(driver, os.path.join(FIXTURES, "content.mgt"))
    click_row(driver, "SCREEN4")
    wait_for(driver, lambda d: d.find_element(By.ID, "download-png").is_displayed())
    clear_downloads()
    driver.find_element(By.ID, "download-png").click()
    png = downloaded("SCREEN4.png")
    native = read_png(zeddisk("show", "content.mgt", "SCREEN4")[1])
    check("a screen downloaded as PNG has zeddisk show's pixels",
          png is not None and read_png(png) == native)
    driver.find_element(By.ID, "new-disk").click()
    wait_for(driver, lambda d: d.find_element(By.ID, "image-name").text == "blank.mgt")
    clear_downloads()
    driver.find_element(By.ID, "download-image").click()
    blank = os.path.join(folder, "blank.mgt")
    if os.path.exists(blank):
        os.remove(blank)
    zeddisk("format", blank, cwd=folder)
    with open(blank, "rb") as native:
        check("a new blank disk is zeddisk format's, with no file",
              page_rows(driver) == [] and downloaded("blank.mgt") == native.read())


def main():
    for folder in (DOWNLOADS, SCREENSHOTS):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    hosts = build_fixtures()
    build_hostile()
    server = serve(DIST)
    driver = start_browser()
    try:
        url = "http://127.0.0.1:%d/" % server.server_address[1]
        load_page(driver, url)
        check_before_image(driver)
        check_axe(driver)
        for name in ["sam.mgt", "sam.sad", "sam.dsk.gz", "faulty.mgt", "full.mgt", "content.mgt",
                     "master.mgt", "joined.mgt.gz"]:
            check_listing(driver, name)
        check_sorting(driver)
        check_downloads(driver, hosts)
        check_content(driver, hosts)
        check_changes(driver, hosts, "sam.mgt", "DELTA")
        check_changes(driver, hosts, "sam.dsk.gz", "EPSILON")
        check_subdirectory(driver)
        check_undelete(driver)
        check_zip(driver)
        check_errors(driver, hosts)
        check_timing(driver)
        check_keyboard(driver)
        check_drops_and_changes(driver, hosts)
        check_names_and_colours(driver)
        check_phone(driver)
        check_put_fields_and_saving(driver, hosts)
        check_bombs(driver)
        check_file_url(driver)
        remaining = driver.get_log("browser") if hasattr(driver, "get_log") else []
        severe = [entry["message"] for entry in remaining if entry["level"] == "SEVERE"]
        check("no script errors in the browser's console", not severe, severe)
    finally:
        driver.quit()
        server.shutdown()
    print(f"web.py: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
