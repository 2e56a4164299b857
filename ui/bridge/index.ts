// The page's only way to the machine: program commands, host services and
// events, over the native host in the app or an in-page stand-in elsewhere.
export { emit, emitTo, invoke, listen, redeliver, resetBridge, transport, useTransport } from "./core";
export type { EventHandler, Unlisten } from "./core";
export type { EventSink, Transport } from "./transport";
export { http, HttpResponse, type HttpInit } from "./http";
export { app, appWindow, autostart, dialog, fs, opener, process, type FileFilter } from "./services";
export { frameLocation, log, LogLevel, writeLog } from "./log";
export { updater, Update, type DownloadEvent } from "./updater";
export { base64ToBytes, bytesToBase64 } from "./base64";
