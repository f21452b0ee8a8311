// A fake text-enhancement provider: a real HTTP server on 127.0.0.1 that answers the page's
// generateContent and model-list requests the way the test sets, records every request (method,
// address, headers, body), and can hang: take a request and never answer it. The dev host points
// the page at it with --ai-provider-origin.

import { createServer } from "node:http";

/** Answers: {status, body, contentType} or "hang". */
export async function startFakeProvider() {
  const requests = [];
  const waiters = [];
  const hanging = new Set();
  let reply = { status: 200, body: "{}" };

  const server = createServer((request, response) => {
    let body = "";
    request.setEncoding("utf8");
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      // The page's own origin asks first (CORS preflight for the JSON body and the key header).
      const cors = {
        "access-control-allow-origin": request.headers.origin ?? "*",
        "access-control-allow-headers": "content-type, x-goog-api-key",
        "access-control-allow-methods": "GET, POST",
      };
      if (request.method === "OPTIONS") {
        response.writeHead(204, cors).end();
        return;
      }
      const seen = { method: request.method, url: request.url, headers: request.headers, body };
      requests.push(seen);
      for (const waiter of waiters.splice(0)) waiter();
      if (reply === "hang") {
        hanging.add(response);
        response.on("close", () => hanging.delete(response));
        return;
      }
      response.writeHead(reply.status, {
        ...cors,
        "content-type": reply.contentType ?? "application/json",
      });
      response.end(reply.body);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));

  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    /** Sets how the next requests are answered. */
    answer(next) {
      reply = next;
    },
    /** Resolves once `count` requests have arrived in all. */
    async waitForRequests(count, ms = 30_000) {
      const end = Date.now() + ms;
      while (requests.length < count) {
        const left = end - Date.now();
        if (left <= 0) throw new Error(`the provider saw ${requests.length} of ${count} requests`);
        await new Promise((resolve) => {
          const timer = setTimeout(resolve, left);
          waiters.push(() => {
            clearTimeout(timer);
            resolve();
          });
        });
      }
    },
    async stop() {
      for (const response of hanging) response.destroy();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
