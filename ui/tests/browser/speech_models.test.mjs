// Settings → Dictation and the Voice Input card in a real browser against the dev host, with a
// test catalogue (--model-catalogue) whose one model is a small archive on a loopback server
// here: nothing is fetched before the click, the download shows its progress, Cancel keeps what
// arrived, a failing server shows its error with Retry, the retry resumes with a range request,
// the model turns ready and is the recognizer the card names, and Remove takes it away again.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { createServer } from "node:http";
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { launchBrowser, screenshot, startDevhost, stopAll } from "./support.mjs";

const WAIT = { timeout: 20_000 };
const MODEL_ID = "test-moonshine-en";
const MODEL_NAME = "Test Moonshine (English)";
const FILES = [
  ["preprocessor", "preprocess.onnx"],
  ["encoder", "encode.int8.onnx"],
  ["uncachedDecoder", "uncached_decode.int8.onnx"],
  ["cachedDecoder", "cached_decode.int8.onnx"],
  ["tokens", "tokens.txt"],
];
// Random bytes do not compress, so the archive is about this large and takes several chunks.
const FILE_BYTES = 120_000;
const CHUNK = 16 * 1024;

/**
 * Serves the archive at /model.tar.bz2 with ranges, a chunk at a time. `mode` says how:
 * "serve" the whole (rest of the) file; "hold" stops after half the file and keeps the
 * connection open until the mode changes; "fail" answers 500.
 */
async function startArchiveServer(archive) {
  const state = { mode: "serve", requests: [], waiters: [] };
  const wake = () => state.waiters.splice(0).forEach((resolve) => resolve());
  const server = createServer(async (request, response) => {
    state.requests.push({ url: request.url, range: request.headers.range ?? null });
    if (request.url !== "/model.tar.bz2") {
      response.writeHead(404).end();
      return;
    }
    if (state.mode === "fail") {
      response.writeHead(500, { "Content-Type": "text/plain" }).end("server trouble");
      return;
    }
    const match = /^bytes=(\d+)-$/.exec(request.headers.range ?? "");
    const start = match ? Number(match[1]) : 0;
    const headers = {
      "Content-Type": "application/x-bzip2",
      "Content-Length": String(archive.length - start),
      "Accept-Ranges": "bytes",
    };
    if (match) headers["Content-Range"] = `bytes ${start}-${archive.length - 1}/${archive.length}`;
    response.writeHead(match ? 206 : 200, headers);
    let offset = start;
    const half = Math.floor(archive.length / 2);
    while (offset < archive.length && !response.destroyed) {
      if (state.mode === "hold" && offset >= half) {
        await new Promise((resolve) => state.waiters.push(resolve));
        if (state.mode !== "serve") {
          response.destroy();
          return;
        }
        continue;
      }
      const end = Math.min(archive.length, offset + CHUNK);
      response.write(archive.subarray(offset, end));
      offset = end;
      await new Promise((resolve) => setTimeout(resolve, 40));
    }
    response.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    state,
    setMode(mode) {
      state.mode = mode;
      wake();
    },
    async stop() {
      state.mode = "fail";
      wake();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

/** A publisher-style archive: the expected files under one top folder. */
async function makeArchive(dir) {
  const top = path.join(dir, "src", MODEL_ID);
  await mkdir(top, { recursive: true });
  for (const [, name] of FILES) await writeFile(path.join(top, name), randomBytes(FILE_BYTES));
  const archive = path.join(dir, "model.tar.bz2");
  execFileSync("tar", ["-cjf", archive, "-C", path.join(dir, "src"), MODEL_ID]);
  return readFile(archive);
}

let work;
let server;
let devhost;
let browser;
let archive;

before(async () => {
  work = await mkdtemp(path.join(tmpdir(), "thumbdeck-models-"));
  archive = await makeArchive(work);
  server = await startArchiveServer(archive);
  const catalogue = path.join(work, "catalogue.json");
  await writeFile(
    catalogue,
    JSON.stringify({
      version: 1,
      hosts: ["127.0.0.1"],
      models: [
        {
          id: MODEL_ID,
          name: MODEL_NAME,
          language: "en",
          kind: "moonshine",
          default: true,
          url: `${server.origin}/model.tar.bz2`,
          sha256: createHash("sha256").update(archive).digest("hex"),
          archiveBytes: archive.length,
          unpackedBytes: FILES.length * FILE_BYTES,
          folder: MODEL_ID,
          license: "MIT",
          licenseUrl: `${server.origin}/LICENSE`,
          accuracy: "LibriSpeech WER 9.99 % clean / 19.99 % other",
          note: "A test model of random bytes",
          files: FILES.map(([role, name]) => ({ role, name })),
        },
      ],
    }),
  );
  devhost = await startDevhost({ args: ["--model-catalogue", catalogue] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stopAll(devhost, server);
  if (work) await rm(work, { recursive: true, force: true });
});

const SIZES = [
  { width: 1024, height: 700 },
  { width: 800, height: 500 },
];

async function shoot(page, name) {
  for (const size of SIZES) {
    await page.setViewportSize(size);
    console.log(`screenshot: ${await screenshot(page, `${name}-${size.width}`)}`);
  }
  await page.setViewportSize(SIZES[0]);
}

test("download a speech model: consent, progress, cancel, retry, ready and remove", async () => {
  const page = await browser.context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  await page.setViewportSize(SIZES[0]);
  await page.goto(devhost.url);
  await page.getByTestId("version").waitFor(WAIT);

  // Before any model: the card names the basic recognizer and leads to the settings.
  const recognizer = page.getByTestId("voice-recognizer");
  await recognizer.getByText("Recognizer: basic (PocketSphinx)").waitFor(WAIT);
  await shoot(page, "speech-card-basic");
  await recognizer.getByRole("button", { name: "Get better recognition" }).click();
  const row = page.getByRole("listitem", { name: MODEL_NAME });
  await row.waitFor(WAIT);
  const inView = await row.evaluate((el) => {
    const box = el.getBoundingClientRect();
    const pane = el.closest(".dialog-content").getBoundingClientRect();
    return box.top >= pane.top && box.top < pane.bottom;
  });
  assert.equal(inView, true, "the dialog opens at the Dictation section");

  // The licence and the size are there before anything is fetched.
  const licence = row.getByRole("link", { name: "MIT" });
  assert.equal(await licence.getAttribute("href"), `${server.origin}/LICENSE`);
  const focused = await licence.evaluate((el) => el === document.activeElement);
  assert.equal(focused, true, "focus rests on the licence link, not on Download");
  assert.equal(await row.getByTestId("model-state").textContent(), "Not installed");
  await row.getByText(/English · \d+(\.\d)? kB · LibriSpeech WER 9\.99 %/).waitFor(WAIT);
  assert.deepEqual(server.state.requests, [], "nothing is downloaded before the click");
  await shoot(page, "speech-models-not-installed");

  // Progress while the server holds the transfer at half, then Cancel keeps the part.
  server.setMode("hold");
  await row.getByRole("button", { name: "Download" }).click();
  await row
    .getByTestId("model-state")
    .filter({ hasText: /^Downloading [1-9]\d?%$/ })
    .waitFor(WAIT);
  const progress = await row.getByTestId("model-progress").textContent();
  assert.match(progress, /^\d+(\.\d)? kB of \d+ kB$/);
  assert.ok(Number(await row.getByRole("progressbar").getAttribute("aria-valuenow")) > 0);
  await shoot(page, "speech-models-downloading");
  await row.getByRole("button", { name: "Cancel" }).click();
  await row.getByRole("button", { name: "Resume download" }).waitFor(WAIT);
  assert.equal(await row.getByTestId("model-state").textContent(), "Not installed");
  assert.match(await row.getByTestId("model-progress").textContent(), /^Stopped at \d/);
  const kept = (
    await stat(
      path.join(devhost.home, ".local/share/dev.thumbdeck.Thumbdeck/models", `${MODEL_ID}.part`),
    )
  ).size;
  assert.ok(kept > 0 && kept < archive.length, `the part file keeps ${kept} bytes`);

  // A failing server: the error and Retry.
  server.setMode("fail");
  await row.getByRole("button", { name: "Resume download" }).click();
  await row.getByRole("alert").waitFor({ timeout: 30_000 });
  const error = await row.getByRole("alert").textContent();
  assert.match(error, /500/);
  assert.equal(await row.getByRole("button", { name: "Retry" }).count(), 1);
  await shoot(page, "speech-models-failed");

  // Retry resumes where the part ends and installs the model.
  server.setMode("serve");
  const before = server.state.requests.length;
  await row.getByRole("button", { name: "Retry" }).click();
  await row.getByTestId("model-state").filter({ hasText: "Ready" }).waitFor(WAIT);
  const resumed = server.state.requests.slice(before);
  assert.deepEqual(resumed[0], { url: "/model.tar.bz2", range: `bytes=${kept}-` });
  assert.equal(await row.getByRole("alert").count(), 0);
  assert.equal(await row.getByRole("radio").isChecked(), true);
  await page
    .getByTestId("speech-model-in-use")
    .filter({ hasText: `In use: ${MODEL_NAME}` })
    .waitFor(WAIT);
  await shoot(page, "speech-models-ready");
  const listed = await devhost.invoke("list_speech_models");
  assert.equal(listed.value[0].state, "ready");

  // The card names the model that will run; Remove (after confirming) takes it away.
  await page.keyboard.press("Escape");
  await recognizer.getByText(`Recognizer: ${MODEL_NAME}`).waitFor(WAIT);
  await shoot(page, "speech-card-ready");
  await recognizer
    .getByRole("button")
    .count()
    .then((n) => assert.equal(n, 0));
  await page.getByRole("button", { name: "Settings" }).click();
  await row.getByRole("button", { name: "Remove" }).click();
  await row.getByRole("button", { name: "Delete" }).click();
  await row.getByTestId("model-state").filter({ hasText: "Not installed" }).waitFor(WAIT);
  assert.equal((await devhost.invoke("list_speech_models")).value[0].state, "not-installed");

  assert.deepEqual(problems, []);
  await page.close();
});
