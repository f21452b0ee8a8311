// The page's console logger. log and warn speak only in a development build; error always goes
// to the web view's console. Nothing is sent to the backend or written to disk.
// Messages are fixed English texts ending in a colon, followed by the error value.

export interface Logger {
  log(message: string, ...details: unknown[]): void;
  warn(message: string, ...details: unknown[]): void;
  error(message: string, ...details: unknown[]): void;
}

export function createLogger(verbose: boolean, sink: Console = console): Logger {
  const silent = (): void => {};
  return {
    log: verbose ? (message, ...details) => sink.log(message, ...details) : silent,
    warn: verbose ? (message, ...details) => sink.warn(message, ...details) : silent,
    error: (message, ...details) => sink.error(message, ...details),
  };
}

export const logger: Logger = createLogger(import.meta.env.DEV);
