import { launchBrowser, startDevhost } from "./support.mjs";
const base = {
  id: "sherpa-onnx-moonshine-base-en-int8", name: "Moonshine base (English)", language: "en",
  sizeBytes: 272000000, license: "MIT", licenseUrl: "https://github.com/usefulsensors/moonshine/blob/main/LICENSE",
  url: "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/x.tar.bz2",
  accuracy: "LibriSpeech WER 3.23 % clean / 8.18 % other", note: "Cased and punctuated text; shows what it heard about once a second",
  isDefault: true, selected: true, state: "downloading", downloadedBytes: 41300000, totalBytes: 272000000, error: null };
const models = [
  base,
  { ...base, id: "z", name: "Zipformer streaming (English)", license: "Apache-2.0", sizeBytes: 70000000, totalBytes: 70000000, isDefault: false, selected: false, state: "not-installed", downloadedBytes: 20000000, error: "Not enough free space: Zipformer streaming (English) needs 80 MB in /home/u/.local/share/dev.thumbdeck.Thumbdeck/models, and 12 MB are free.", note: "Streams as you speak", accuracy: "LibriSpeech WER 3.06 % clean / 7.79 % other" },
  { ...base, id: "t", name: "Moonshine tiny (English)", sizeBytes: 118000000, totalBytes: 118000000, isDefault: false, selected: false, state: "damaged", downloadedBytes: 0, error: "encode.int8.onnx is 1200 bytes, the manifest says 30000000", note: "For slow machines", accuracy: "LibriSpeech WER 4.52 % clean / 11.71 % other" },
];
const devhost = await startDevhost();
const browser = await launchBrowser();
const page = await browser.context.newPage();
await page.route("**/invoke", async (route) => {
  const body = route.request().postDataJSON();
  if (body?.cmd === "list_speech_models") return route.fulfill({ contentType: "application/json", body: JSON.stringify({ ok: true, value: models }) });
  return route.continue();
});
for (const size of [{ width: 1024, height: 700 }, { width: 800, height: 500 }]) {
  await page.setViewportSize(size);
  await page.goto(devhost.url);
  await page.getByTestId("voice-recognizer").waitFor({ timeout: 20000 });
  await page.screenshot({ path: `/tmp/h3-preview/card-${size.width}.png` });
  await page.getByTestId("voice-recognizer").getByRole("button").click();
  await page.getByTestId("settings-dialog").waitFor();
  await page.waitForTimeout(300);
  await page.screenshot({ path: `/tmp/h3-preview/dialog-${size.width}.png` });
}
await browser.close();
await devhost.stop();
