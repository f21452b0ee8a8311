// Plain HTTPS requests to an outside web API (the text-enhancement provider). Kept here with the
// page's other network channels so the lint rule on `fetch` holds everywhere else.

export interface WebResponse {
  ok: boolean;
  status: number;
  text: string;
}

export interface WebRequest {
  method: "GET" | "POST";
  headers?: Record<string, string>;
  body?: string;
  /** Gives up after this many milliseconds (rejects with "Request timed out"). */
  timeoutMs?: number;
}

export type WebClient = (url: string, request: WebRequest) => Promise<WebResponse>;

export const webRequest: WebClient = async (url, request) => {
  const controller = new AbortController();
  const timer =
    request.timeoutMs === undefined
      ? null
      : setTimeout(() => controller.abort(), request.timeoutMs);
  try {
    const response = await fetch(url, {
      method: request.method,
      headers: request.headers,
      body: request.body,
      signal: controller.signal,
      credentials: "omit",
      referrerPolicy: "no-referrer",
    });
    return { ok: response.ok, status: response.status, text: await response.text() };
  } catch (error) {
    if (controller.signal.aborted) throw new Error("Request timed out", { cause: error });
    throw error;
  } finally {
    if (timer !== null) clearTimeout(timer);
  }
};
