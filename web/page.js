// The page: an image opened from the user's machine into the page's own
// file system, and zeddisk's commands (zedweb.wasm) run on it for every
// view and every change. Nothing is sent anywhere.
//
// gzip around an image is taken off here, by the browser's
// DecompressionStream, and the drive is given the image as a gzip stream
// of stored blocks (web_wrap_gzip), which it reads and commits without
// compressing; CompressionStream compresses it again when the image is
// downloaded. A gzip stream that does not check still gives what came out
// before the fault, opened read-only, as the command line opens it.
"use strict";

const state = {
  module: null,
  image: "",          // the image's name in the page's file system
  downloadName: "",   // the name it is downloaded under
  gzip: false,
  zip: false,         // a zip archive, read-only
  original: null,     // the bytes as they were opened
  files: [],          // the listing's files
  sortKey: "entry",
  sortUp: true,
  shown: null,        // the file in the viewer
  changed: false,     // put, erased or named since it was opened or downloaded
};

const $ = (id) => document.getElementById(id);

// ---- messages: every line the commands write on standard error.

// The command line's hints in the page's own words: the page's controls
// for the options the programs name.
const pageWords = [
  [" (--force replaces it)", " (tick “replace files of the same name” to replace it)"],
  [" (--unprotect replaces it all the same)", " (tick “protected files too” to replace it)"],
  [" (--unprotect erases it all the same)", " (tick “protected files too” to erase it)"],
  [" (--name gives another)", " (rename the host file to a name of one to ten characters)"],
  [" (--force reads it all the same)", ""],
  [" (--any reads it all the same)", ""],
  ["--code ", "the address "],
];

function inPageWords(text) {
  for (const [said, meant] of pageWords) text = text.replaceAll(said, meant);
  return text;
}

// Each command opens the image afresh, so a note about the image (damaged,
// read-only) comes with every command: it is shown once.
function message(text, kind = "error") {
  if (text.startsWith("\r")) return;  // a terminal's progress line
  text = inPageWords(text);
  const shown = [...$("messages").children].some((line) => line.textContent === text);
  if (shown && kind === "error") return;
  const line = document.createElement("li");
  line.className = kind;
  line.textContent = text;
  $("messages").appendChild(line);
}

function clearMessages() {
  $("messages").replaceChildren();
}

// ---- calling zedweb.

// Runs web_NAME(args...) and returns {status, output: Uint8Array}. Strings
// go as UTF-8, as a terminal gives them; a name as the listing shows it
// (its odd bytes as %XX) is read back by the commands themselves.
function run(name, ...args) {
  const types = args.map((arg) => (typeof arg === "number" ? "number" : "string"));
  const status = state.module.ccall("web_" + name, "number", types, args);
  let output = new Uint8Array(0);
  try {
    output = state.module.FS.readFile("/web/out");
  } catch (e) {
    // nothing printed
  }
  return { status, output };
}

function runJson(name, ...args) {
  const result = run(name, ...args);
  const text = new TextDecoder().decode(result.output);
  result.json = text.trim() ? JSON.parse(text) : null;
  return result;
}

// ---- opening an image.

// The most a gzip image may unpack to, as the programs allow.
const mostGunzippedBytes = 16 << 20;

// The bytes as a stream of small pieces, each given only when asked for:
// the browser unpacks a piece whole, so a small piece bounds what a bomb
// can make before it is stopped.
function slowly(bytes) {
  const piece = 4096;
  let at = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= bytes.length) {
        controller.close();
        return;
      }
      controller.enqueue(bytes.slice(at, at + piece));
      at += piece;
    },
  }, { highWaterMark: 0 });
}

// One gzip member: what it unpacks to (at most `room` bytes), and whether
// it checked (the stream ended, its CRC and length matched) and fit.
async function gunzipMember(bytes, room) {
  const chunks = [];
  let total = 0;
  const reader = slowly(bytes).pipeThrough(new DecompressionStream("gzip")).getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      chunks.push(value.subarray(0, Math.max(0, room - total)));
      total += value.length;
      if (total > room) {
        reader.cancel();
        return { bytes: new Uint8Array(await new Blob(chunks).arrayBuffer()), ok: false, tooLarge: true };
      }
    }
  } catch (e) {
    return { bytes: new Uint8Array(await new Blob(chunks).arrayBuffer()), ok: false };
  }
  return { bytes: new Uint8Array(await new Blob(chunks).arrayBuffer()), ok: true };
}

// Where, after `from`, another gzip member may begin (1F 8B 08).
function nextMember(bytes, from) {
  for (let at = from; at + 2 < bytes.length; at++) {
    if (bytes[at] === 0x1f && bytes[at + 1] === 0x8b && bytes[at + 2] === 0x08) return at;
  }
  return -1;
}

// What the stream unpacks to, and the damage as the programs name it
// (empty when it checks); on damage, what came out before the fault. The
// browser's stream takes one member and refuses what follows it, so a
// file of several members (gzip files joined together) is cut where the
// part before a member's signature checks on its own.
async function gunzip(bytes) {
  const parts = [];
  let total = 0;
  let damage = "";
  let at = 0;
  while (at < bytes.length) {
    let member = await gunzipMember(bytes.subarray(at), mostGunzippedBytes - total);
    let end = bytes.length;
    for (let next = nextMember(bytes, at + 18); !member.ok && !member.tooLarge && next >= 0;
         next = nextMember(bytes, next + 1)) {
      const part = await gunzipMember(bytes.subarray(at, next), mostGunzippedBytes - total);
      if (part.ok || part.tooLarge) {
        member = part;
        end = next;
        break;
      }
    }
    parts.push(member.bytes);
    total += member.bytes.length;
    if (member.tooLarge) damage = "gzip, the disk image is larger than 16 MiB";
    else if (!member.ok) damage = "gzip, the compressed data does not check";
    if (damage) break;
    at = end;
  }
  return { bytes: new Uint8Array(await new Blob(parts).arrayBuffer()), damage,
           tooLarge: damage !== "" && total >= mostGunzippedBytes };
}

// A zip member's deflated data unpacked to exactly `size` bytes, as the
// programs unpack it: a stream that would give one byte more is stopped
// there (a member whose entry understates it is no bomb here), and one
// that ends short or fails is null.
async function inflateExactly(data, size) {
  const out = new Uint8Array(size);
  let total = 0;
  const reader = slowly(data).pipeThrough(new DecompressionStream("deflate-raw")).getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (total + value.length > size) {
        reader.cancel().catch(() => {});
        return null;
      }
      out.set(value, total);
      total += value.length;
    }
  } catch (e) {
    return null;
  }
  return total === size ? out : null;
}

// A zip archive as the page's drive reads it: each member that inflates
// and checks stored as it is, any other kept packed (and so no disk image).
async function storedZip(bytes) {
  const members = zipMembers(bytes);
  if (members === null) return bytes;
  const files = [];
  for (const member of members) {
    const file = { name: member.name, bytes: member.data, method: member.method,
                   crc: member.crc, size: member.size };
    if (member.method === 8 && member.size <= mostGunzippedBytes) {
      const inflated = await inflateExactly(member.data, member.size);
      if (inflated && crc32(inflated) === member.crc) Object.assign(file, { bytes: inflated, method: 0 });
    }
    // A gzip image inside: unpacked here too, as the browser's own.
    if (file.method === 0 && file.bytes[0] === 0x1f && file.bytes[1] === 0x8b) {
      const unpacked = await gunzip(file.bytes);
      if (!unpacked.damage) file.bytes = unpacked.bytes;
    } else if (member.method === 0 && crc32(member.data) !== member.crc) {
      file.method = 0xffff;  // a stored member that does not check
    }
    files.push(file);
  }
  return makeZip(files);
}

async function gzipBytes(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("gzip"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// A name the page's file system can hold: no folders, never empty. It keeps
// a .gz: the drive tells what an image is by its bytes, and the name is the
// one messages give it.
function imageFileName(name) {
  const base = name.replace(/[/\\]/g, "_");
  return base === "" || base === "." || base === ".." ? "image" : base;
}

async function openImage(file) {
  if (state.changed && !window.confirm(
    `${state.downloadName} has changes that were not downloaded. Open ${file.name} and lose them?`)) {
    return;
  }
  const began = performance.now();
  clearMessages();
  const FS = state.module.FS;
  let bytes = new Uint8Array(await file.arrayBuffer());
  state.gzip = bytes.length >= 2 && bytes[0] === 0x1f && bytes[1] === 0x8b;
  state.downloadName = file.name || "image";
  state.image = imageFileName(file.name);
  let readOnly = false;
  // A zip archive is read-only: it is downloaded as it came.
  state.original = bytes;
  state.zip = bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4b &&
              bytes[2] === 0x03 && bytes[3] === 0x04;
  if (state.zip) bytes = await storedZip(bytes);
  if (state.gzip) {
    const unpacked = await gunzip(bytes);
    // No disk image comes near the limit: a stream that passes it is
    // refused, not read in part.
    if (unpacked.tooLarge) {
      refuseImage(`zeddisk: ${state.image}: ${unpacked.damage}`);
      return;
    }
    bytes = unpacked.bytes;
    if (unpacked.damage) {
      readOnly = true;
      message(`zeddisk: ${state.image}: ${unpacked.damage}: read-only`);
    }
  }
  for (const old of FS.readdir("/image")) {
    if (old !== "." && old !== "..") FS.unlink("/image/" + old);
  }
  FS.writeFile("/image/" + state.image, bytes);
  if (state.gzip) run("wrap_gzip", "/image/" + state.image);
  if (readOnly) FS.chmod("/image/" + state.image, 0o444);
  $("image-name").textContent = file.name;
  $("status").textContent = "";
  state.changed = false;
  $("disk").hidden = false;
  $("viewer").hidden = true;
  state.shown = null;
  state.sortKey = "entry";  // a new disk is listed in directory order
  state.sortUp = true;
  refreshListingAndMap();
  const listed = performance.now() - began;
  refreshCheck();
  refreshErased();
  const total = performance.now() - began;
  window.zedTiming = { listedAndMapped: listed, withCheck: total, doneAt: performance.now() };
  $("timing").textContent = `listed and mapped in ${listed.toFixed(0)} ms`;
}

// Nothing open: what was is closed, and the line says why.
function refuseImage(text) {
  message(text);
  state.image = "";
  state.files = [];
  state.changed = false;
  $("image-name").textContent = "";
  $("disk").hidden = true;
  window.zedTiming = { refused: true, doneAt: performance.now() };
}

// ---- the listing.

// The type as ls -l gives it: with its system.
function typeWords(file) {
  return file.type_name + (file.system ? ` (${file.system})` : "");
}

// The details as ls -l gives them.
function detailsOf(file) {
  const parts = [];
  if (file.directory_number !== null) parts.push(`directory ${file.directory_number}`);
  if (file.autorun_line !== null) parts.push(`autorun ${file.autorun_line}`);
  if (file.array_name) parts.push(`array ${file.array_name}`);
  if (file.screen_mode !== null) parts.push(`mode ${file.screen_mode}`);
  if (file.compressed) parts.push("compressed");
  if (file.date) parts.push(file.date);
  return parts.join(", ");
}

// A first track as ls -l shows it: side 1's after "1:", not by its code.
function trackColumn(code) {
  return code >= 128 && code < 208 ? `1:${code - 128}` : String(code);
}

function count(n, what) {
  return `${n} ${what}${n === 1 ? "" : "s"}`;
}

function flagsOf(file) {
  return (file.protected ? "P" : "-") + (file.hidden ? "H" : "-") + (file.compressed ? "C" : "-");
}

function refreshListingAndMap() {
  const listing = runJson("ls", state.image).json;
  state.files = listing ? listing.files : [];
  for (const file of state.files) {
    file.flags = flagsOf(file);
    file.type_words = typeWords(file);
    file.details = detailsOf(file);
  }
  if (listing) {
    $("summary").textContent =
      `— ${listing.label || "(no label)"}, ${listing.family}, ${count(listing.file_count, "file")}, ` +
      `${count(listing.sectors_used, "sector")} used, ${listing.sectors_free} free`;
    $("label-input").value = listing.label;
  } else {
    $("summary").textContent = "";
  }
  drawListing();
  drawMap(runJson("map", state.image).json);
}

function compareFiles(a, b) {
  const x = a[state.sortKey];
  const y = b[state.sortKey];
  if (x === y) return a.entry - b.entry;
  if (x === null || x === undefined) return 1;
  if (y === null || y === undefined) return -1;
  const order = typeof x === "number" ? x - y : String(x).localeCompare(String(y));
  return state.sortUp ? order : -order;
}

function cell(text, className) {
  const td = document.createElement("td");
  td.textContent = text === null || text === undefined ? "" : String(text);
  if (className) td.className = className;
  return td;
}

function drawListing() {
  const body = document.querySelector("#listing tbody");
  body.replaceChildren();
  for (const file of [...state.files].sort(compareFiles)) {
    const row = document.createElement("tr");
    row.dataset.name = file.name;
    row.tabIndex = 0;
    if (state.shown === file.name) row.classList.add("shown");
    const pick = document.createElement("td");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.className = "pick";
    box.setAttribute("aria-label", `Select ${file.name}`);
    box.addEventListener("keydown", (event) => event.stopPropagation());
    box.addEventListener("click", (event) => event.stopPropagation());
    pick.appendChild(box);
    row.appendChild(pick);
    row.appendChild(cell(file.name, "name"));
    row.appendChild(cell(file.type_words));
    for (const key of ["sectors", "length", "start", "execute"]) row.appendChild(cell(file[key], "number"));
    row.appendChild(cell(trackColumn(file.first_track), "number"));
    row.appendChild(cell(file.first_sector, "number"));
    row.appendChild(cell(file.flags));
    row.appendChild(cell(file.details));
    row.addEventListener("click", () => chooseFile(file));
    row.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        chooseFile(file);
      }
    });
    body.appendChild(row);
  }
  for (const th of document.querySelectorAll("#listing th[data-key]")) {
    th.classList.toggle("sorted-up", th.dataset.key === state.sortKey && state.sortUp);
    th.classList.toggle("sorted-down", th.dataset.key === state.sortKey && !state.sortUp);
    const sorted = th.dataset.key === state.sortKey;
    th.setAttribute("aria-sort", !sorted ? "none" : state.sortUp ? "ascending" : "descending");
  }
}

function selectedFiles() {
  const names = [...document.querySelectorAll("#listing tbody tr")]
    .filter((row) => row.querySelector("input.pick").checked)
    .map((row) => row.dataset.name);
  return state.files.filter((file) => names.includes(file.name));
}

// ---- the disk map.

const mapCell = 8;      // pixels a sector, with a line between
const mapSideGap = 16;  // between side 0 and side 1
const mapColours = {
  "#": "#7a7a7a",  // directory
  ".": "#ffffff",  // free
  "!": "#e00000",  // claimed twice
  x: "#000000",    // missing or damaged
};

// A colour of its own for each of `total` files: hues spread evenly round
// the circle, clear of the red of shared sectors, and three lightnesses in
// turn so that files next to each other differ at a glance.
function fileColour(index, total) {
  const hue = 30 + (300 * index) / Math.max(total, 1);
  return `hsl(${hue.toFixed(2)}, 75%, ${[42, 62, 30][index % 3]}%)`;
}

function drawMap(map) {
  const canvas = $("map");
  state.map = map;
  const total = state.files.length;
  const context = canvas.getContext("2d");
  context.fillStyle = "#cccccc";
  context.fillRect(0, 0, canvas.width, canvas.height);
  if (!map) return;
  for (let i = 0; i < map.marks.length; i++) {
    const head = Math.floor(i / 800);
    const track = Math.floor((i % 800) / 10);
    const sector = i % 10;
    const mark = map.marks[i];
    context.fillStyle = mark in mapColours ? mapColours[mark] : fileColour(map.files[i], total);
    const x = 2 + track * mapCell;
    const y = 2 + head * (10 * mapCell + mapSideGap) + sector * mapCell;
    context.fillRect(x, y, mapCell - 1, mapCell - 1);
  }
  const legend = $("legend");
  legend.replaceChildren();
  const entries = [
    ["#", "directory"], [".", "free"], ["!", "claimed by two files"], ["x", "missing or damaged"],
  ].map(([mark, words]) => [mapColours[mark], words]);
  // The listing's files in directory order are the map's file indexes.
  const byEntry = [...state.files].sort((a, b) => a.entry - b.entry);
  byEntry.forEach((file, index) => entries.push([fileColour(index, total), file.name, true]));
  for (const [colour, words, isName] of entries) {
    const item = document.createElement("li");
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.background = colour;
    const text = document.createElement("span");
    text.textContent = words;
    if (isName) text.className = "disk-name";
    item.append(swatch, text);
    legend.appendChild(item);
  }
  const counts = { "#": 0, ".": 0, "!": 0, x: 0 };
  for (const mark of map.marks) if (mark in counts) counts[mark]++;
  canvas.setAttribute("aria-label",
    `The disk map: ${count(counts["#"], "directory sector")}, ${counts["."]} free, ` +
    `${map.marks.length - counts["#"] - counts["."] - counts["!"] - counts.x} of files, ` +
    `${counts["!"]} claimed by two files, ${counts.x} missing or damaged; ` +
    "the list below names each colour, and a click on a file's sector shows it");
}

// The file whose sector is under a click on the map, shown.
function chooseFromMap(event) {
  if (!state.map) return;
  const canvas = $("map");
  const box = canvas.getBoundingClientRect();
  const x = ((event.clientX - box.left) * canvas.width) / box.width - 2;
  const y = ((event.clientY - box.top) * canvas.height) / box.height - 2;
  const head = y >= 10 * mapCell + mapSideGap ? 1 : 0;
  const track = Math.floor(x / mapCell);
  const sector = Math.floor((y - head * (10 * mapCell + mapSideGap)) / mapCell);
  if (track < 0 || track >= 80 || sector < 0 || sector >= 10) return;
  const index = state.map.files[head * 800 + track * 10 + sector];
  const file = [...state.files].sort((a, b) => a.entry - b.entry)[index];
  if (index >= 0 && file) chooseFile(file);
}

// ---- check.

function refreshCheck() {
  const result = runJson("check", state.image);
  const findings = $("findings");
  findings.replaceChildren();
  if (!result.json) {
    $("check-summary").textContent = "The disk could not be checked.";
    return;
  }
  $("check-summary").textContent = result.json.sound ? "The disk is sound." : "The disk has faults.";
  for (const problem of result.json.problems) {
    const item = document.createElement("li");
    item.className = problem.warning ? "warning" : "fault";
    item.textContent = (problem.file === null ? "the disk" : problem.file) + ": " +
      (problem.warning ? "warning: " : "") + problem.problem;
    findings.appendChild(item);
  }
}

// ---- one file: a screen, a program or bytes.

const screenTypes = [20, 7];
const basicTypes = [16, 1];

function fileBytes(file, header) {
  const result = run("cat", state.image, file.name, header ? 1 : 0);
  return result.status === 0 ? result.output : null;
}

function hexView(bytes) {
  const lines = [];
  for (let at = 0; at < bytes.length; at += 16) {
    const row = bytes.subarray(at, at + 16);
    const hex = [...row].map((b) => b.toString(16).padStart(2, "0")).join(" ");
    const text = [...row].map((b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : ".")).join("");
    lines.push(at.toString(16).padStart(6, "0") + "  " + hex.padEnd(48) + " " + text);
  }
  return lines.join("\n");
}

// Draws the picture (the output of web_screen: width and height, 32 bits
// each, little-endian, then RGBA rows) at twice its size.
function drawScreen(output, file) {
  const view = new DataView(output.buffer, output.byteOffset, output.byteLength);
  const width = view.getUint32(0, true);
  const height = view.getUint32(4, true);
  const picture = new ImageData(new Uint8ClampedArray(output.slice(8, 8 + width * height * 4)),
                                width, height);
  const source = document.createElement("canvas");
  source.width = width;
  source.height = height;
  source.getContext("2d").putImageData(picture, 0, 0);
  state.picture = { canvas: source, name: file.name };
  const canvas = $("screen");
  canvas.width = width * 2;
  canvas.height = height * 2;
  const context = canvas.getContext("2d");
  context.imageSmoothingEnabled = false;
  context.drawImage(source, 0, 0, width * 2, height * 2);
}

function showFile(file) {
  state.shown = file.name;
  for (const row of document.querySelectorAll("#listing tbody tr")) {
    row.classList.toggle("shown", row.dataset.name === file.name);
  }
  $("viewer").hidden = false;
  const title = document.createElement("span");
  title.className = "disk-name";
  title.textContent = file.name;
  $("viewer-title").replaceChildren(title, ` — ${file.type_words}, ${count(file.length, "byte")}`);
  for (const id of ["screen", "basic", "hex", "phase-choice", "download-png"]) $(id).hidden = true;
  if (screenTypes.includes(file.type)) {
    const result = run("screen", state.image, file.name, $("second-phase").checked ? 2 : 1);
    if (result.status === 0) {
      drawScreen(result.output, file);
      $("screen").setAttribute("aria-label", `${file.name}, a MODE ${file.screen_mode || ""} screen` +
        ($("second-phase").checked ? ", in its second phase" : ""));
      $("screen").hidden = false;
      $("phase-choice").hidden = false;
      $("download-png").hidden = false;
      return;
    }
  }
  if (basicTypes.includes(file.type)) {
    // A damaged program lists up to the damage, which a line above says.
    const result = run("list", state.image, file.name);
    if (result.output.length) {
      $("basic").textContent = new TextDecoder().decode(result.output);
      $("basic").hidden = false;
      return;
    }
  }
  const bytes = fileBytes(file, false);
  if (bytes) {
    $("hex").textContent = hexView(bytes);
    $("hex").hidden = false;
  }
}

// Shows the file, and brings the view to sight.
function chooseFile(file) {
  showFile(file);
  $("viewer").scrollIntoView({ block: "nearest" });
}

// ---- downloads.

function download(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function downloadShown() {
  const file = state.files.find((f) => f.name === state.shown);
  if (!file) return;
  const bytes = fileBytes(file, $("with-header").checked);
  // As zeddisk get names it: a subdirectory's slash as %2F.
  if (bytes) download(bytes, file.name.replaceAll("/", "%2F"));
}

// The screen as a PNG picture at its own size, the pixels zeddisk show
// draws.
function downloadPicture() {
  if (!state.picture) return;
  const phase = $("second-phase").checked ? "-phase2" : "";
  state.picture.canvas.toBlob(async (blob) => {
    download(new Uint8Array(await blob.arrayBuffer()),
             state.picture.name.replaceAll("/", "%2F") + phase + ".png");
  }, "image/png");
}

function downloadSelected() {
  const header = $("with-header").checked;
  const entries = [];
  for (const file of selectedFiles()) {
    if (file.type === 21) continue;  // a subdirectory holds no data
    const bytes = fileBytes(file, header);
    if (bytes) entries.push({ name: file.name, bytes });
  }
  if (entries.length) {
    download(makeZip(entries), imageFileName(state.downloadName).replace(/\.gz$/i, "") + ".zip");
  }
}

async function downloadImage() {
  if (state.zip) {
    download(state.original, state.downloadName);
    return;
  }
  let bytes = state.module.FS.readFile("/image/" + state.image);
  if (state.gzip) bytes = await gzipBytes((await gunzip(bytes)).bytes);
  download(bytes, state.downloadName);
  state.changed = false;
}

// The bytes of an image a command made in the page's file system, which
// gives a new file the mode its creator asked for and no more: made
// readable first.
function readMade(path) {
  state.module.FS.chmod(path, 0o644);
  return state.module.FS.readFile(path);
}

// The disk in another container, as zeddisk convert writes it; a gzip one
// compressed here (the page's drive writes gzip of stored blocks).
async function downloadAs() {
  const suffix = $("save-as").value;
  const base = imageFileName(state.downloadName).replace(/\.gz$/i, "").replace(/\.[^.]*$/, "");
  const name = (base || "disk") + suffix;
  const path = "/web/" + name;
  if (run("convert", state.image, path).status !== 0) return;
  let bytes = readMade(path);
  state.module.FS.unlink(path);
  if (suffix.endsWith(".gz")) bytes = await gzipBytes((await gunzip(bytes)).bytes);
  download(bytes, name);
  state.changed = false;
}

// A new blank disk, formatted as zeddisk format makes one, opened.
function newDisk() {
  const path = "/web/blank.mgt";
  if (run("format", path, "").status !== 0) return;
  const bytes = readMade(path);
  state.module.FS.unlink(path);
  openImage(new File([bytes], "blank.mgt"));
}

// ---- erased files: what is left of each, and putting one back.

function erasedDetails(file) {
  if (file.state === "partly overwritten") {
    const taken = file.taken.map((t) => `track ${t.track} side ${t.side} sector ${t.sector} (${t.file})`);
    return (taken.length ? "taken: " + taken.join(", ") : file.why) +
      `; ${file.restorable_bytes} bytes left`;
  }
  return file.why || "";
}

function refreshErased() {
  const result = runJson("erased", state.image);
  const erased = result.json ? result.json.erased : [];
  const body = $("erased").querySelector("tbody");
  body.replaceChildren();
  $("erased").hidden = erased.length === 0;
  $("erased-summary").textContent = erased.length ? "" : "No erased entries.";
  $("partial").closest("p").hidden = erased.length === 0;
  for (const file of erased) {
    const row = document.createElement("tr");
    for (const text of [file.name, file.state, file.type_name || "?",
                        file.length === null ? "?" : String(file.length), erasedDetails(file)]) {
      const cell = document.createElement("td");
      cell.textContent = text;
      row.appendChild(cell);
    }
    row.children[0].className = "name";
    row.children[3].className = "number";
    const cell = document.createElement("td");
    const button = document.createElement("button");
    button.textContent = "Undelete";
    button.setAttribute("aria-label", `Undelete ${file.name}`);
    button.disabled = file.state === "gone" || state.zip;
    button.addEventListener("click", () => undelete(file.name));
    cell.appendChild(button);
    row.appendChild(cell);
    body.appendChild(row);
  }
}

function undelete(name) {
  const result = run("undelete", state.image, name, $("partial").checked ? 1 : 0);
  if (result.status === 0) {
    message(`undeleted ${name}`, "note");
    state.changed = true;
  }
  afterChange();
}

// ---- changes.

function afterChange() {
  refreshListingAndMap();
  refreshCheck();
  refreshErased();
  if (state.shown && !state.files.some((f) => f.name === state.shown)) {
    state.shown = null;
    $("viewer").hidden = true;
  }
}

// One address as Sam users write it (decimal, or hexadecimal after 0x, &
// or $) in decimal; the text as it is when it is none, for put to refuse.
function decimalAddress(text) {
  const hex = /^(?:0x|&|\$)([0-9a-f]+)$/i.exec(text.trim());
  return hex ? String(parseInt(hex[1], 16)) : text.trim();
}

// What the fields for the files put next say: the disk name (one file
// only), the autorun line and the CODE addresses.
function putFields(files) {
  const name = $("put-name").value;
  if (name && files.length > 1) {
    message("A disk name is for one file at a time: each of these keeps its own.", "note");
  }
  const line = $("put-line").value.trim();
  return {
    name: files.length === 1 ? name : "",
    line: line === "" ? -1 : /^[0-9]+$/.test(line) ? Number(line) : -2,
    code: $("put-code").value.trim() === "" ? "" :
      $("put-code").value.split(",").map(decimalAddress).join(","),
  };
}

async function putFiles(files) {
  const FS = state.module.FS;
  const fields = putFields(files);
  if (fields.line === -2 || fields.line > 65279) {
    message(`The autorun line ${$("put-line").value} is none: a line is 0..65279.`);
    return;
  }
  if (fields.line >= 0 && !$("as-basic").checked) {
    message("An autorun line is for BASIC programs: tick “text files as BASIC programs”.");
    return;
  }
  if (fields.code && $("as-basic").checked) {
    message("A file is a BASIC program or CODE, not both: untick one or empty the address.");
    return;
  }
  for (const file of files) {
    // Beside the image, so that messages name the file as the user does;
    // in a folder of its own when it bears the image's name.
    const base = file.name.replace(/[/\\]/g, "_");
    const path = [state.image, "", ".", ".."].includes(base) ? "/put/" + (base || "file") : base;
    FS.writeFile(path, new Uint8Array(await file.arrayBuffer()));
    const result = run("put", state.image, path, fields.name, $("replace").checked ? 1 : 0,
                       $("as-basic").checked ? 1 : 0, fields.line, fields.code);
    FS.unlink(path);
    if (result.status === 0) {
      message(`put ${file.name}`, "note");
      state.changed = true;
    }
  }
  afterChange();
}

function eraseSelected() {
  const files = selectedFiles();
  if (!files.length) {
    message("Tick the files to erase first.", "note");
    return;
  }
  const what = files.length === 1 ? files[0].name : count(files.length, "file");
  if (!window.confirm(`Erase ${what} from ${state.downloadName}?`)) return;
  for (const file of files) {
    if (run("rm", state.image, file.name, $("unprotect").checked ? 1 : 0).status === 0) {
      state.changed = true;
    }
  }
  afterChange();
}

function setLabel() {
  if (run("label", state.image, $("label-input").value).status === 0) state.changed = true;
  afterChange();
}

// ---- wiring.

function wire() {
  // Whatever fails in the page itself is a line on the page too.
  window.addEventListener("error", (event) => message(`zeddisk: ${event.message}`));
  window.addEventListener("unhandledrejection", (event) => message(`zeddisk: ${event.reason}`));
  $("open-image").addEventListener("click", () => $("image-input").click());
  $("put-files").addEventListener("click", () => $("put-input").click());
  $("map").addEventListener("click", chooseFromMap);
  // A reload or a closed tab would lose what was changed and not downloaded.
  window.addEventListener("beforeunload", (event) => {
    if (!state.changed) return;
    event.preventDefault();
    event.returnValue = "";
  });
  $("image-input").addEventListener("change", (event) => {
    if (event.target.files.length) openImage(event.target.files[0]);
    event.target.value = "";
  });
  $("put-input").addEventListener("change", (event) => {
    if (event.target.files.length) putFiles([...event.target.files]);
    event.target.value = "";
  });
  $("select-all").addEventListener("change", (event) => {
    for (const box of document.querySelectorAll("#listing input.pick")) box.checked = event.target.checked;
  });
  for (const th of document.querySelectorAll("#listing th[data-key]")) {
    th.querySelector("button").addEventListener("click", () => {
      state.sortUp = state.sortKey === th.dataset.key ? !state.sortUp : true;
      state.sortKey = th.dataset.key;
      drawListing();
    });
  }
  $("download-file").addEventListener("click", downloadShown);
  $("second-phase").addEventListener("change", () => {
    const file = state.files.find((f) => f.name === state.shown);
    if (file) showFile(file);
  });
  $("download-selected").addEventListener("click", downloadSelected);
  $("erase-selected").addEventListener("click", eraseSelected);
  $("set-label").addEventListener("click", setLabel);
  $("download-image").addEventListener("click", downloadImage);
  $("download-as").addEventListener("click", downloadAs);
  $("download-png").addEventListener("click", downloadPicture);
  $("new-disk").addEventListener("click", newDisk);
  // A drop on the list of files of an open disk puts the files on it; a
  // drop anywhere else opens the (first) file as an image.
  const onListing = (event) => state.image !== "" && event.target.closest &&
    event.target.closest("#files") !== null;
  const showDrop = (event) => {
    document.body.classList.toggle("dropping", event !== null && !onListing(event));
    $("files").classList.toggle("dropping", event !== null && onListing(event));
  };
  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    showDrop(event);
  });
  document.addEventListener("dragleave", () => showDrop(null));
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    showDrop(null);
    const files = [...event.dataTransfer.files];
    if (!files.length) return;
    if (onListing(event)) putFiles(files);
    else openImage(files[0]);
  });
}

// Under file:// the browser will not let the page load its own program.
const servedWords = "Serve this page's folder and open it from there: for example, run " +
  "python3 -m http.server in the folder and open localhost:8000 in the browser.";

function start() {
  if (location.protocol === "file:") {
    $("status").textContent = "This page does not work opened as a file (file://): " +
      "the browser will not let it load its own program. " + servedWords;
    return;
  }
  if (typeof createZedweb !== "function") {
    $("status").textContent = "The page's program (zedweb.js) did not load. " + servedWords;
    return;
  }
  createZedweb({
    print: (text) => message(text, "note"),
    printErr: (text) => message(text),
  }).then((module) => {
    state.module = module;
    for (const folder of ["/web", "/image", "/put"]) module.FS.mkdir(folder);
    module.FS.chdir("/image");
    wire();
    $("status").textContent = "Open an image, or drop one on this page.";
    document.body.dataset.ready = "true";
  }, (error) => {
    $("status").textContent = `The page's program (zedweb.wasm) did not load: ${error}. ` + servedWords;
  });
}

start();
