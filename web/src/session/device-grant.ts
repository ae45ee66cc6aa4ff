import type { ApiClient } from "../api/client";
import { fieldOf, strictJson, textField, type JsonAnswer } from "../api/http-json";
import type { TimerHandle, Timers } from "../lib/timers";
import { loggableFailure, signInLog as log } from "./sign-in-log";

export type DeviceSignInState = "idle" | "generating" | "waiting" | "success" | "expired" | "error";

export interface DeviceSignInView {
  deviceSignInState: DeviceSignInState;
  userCode: string;
  activationUrl: string;
  secondsLeft: number;
}

export interface DeviceGrantDeps {
  api: ApiClient;
  timers: Timers;
  openUrl: (url: string) => Promise<void>;
  webBaseUrl: () => string;
  show: (view: Partial<DeviceSignInView>) => void;
  // Called once, with the token of the attempt that succeeded.
  signIn: (token: string) => void;
}

export interface DeviceGrant {
  start: () => Promise<void>;
  // Ends the running attempt and returns to the token form.
  cancel: () => void;
  // Ends the running attempt without showing anything.
  end: () => void;
  // Opens the running attempt's activation page again; a failure goes
  // unanswered, the user can press the button once more.
  reopen: () => void;
}

const clientId = "pellux-downloader";
const deviceCodeGrantType = "urn:ietf:params:oauth:grant-type:device_code";
const defaultExpiresInSeconds = 600;
const defaultIntervalSeconds = 5;
const slowDownStepMs = 5000;
const countdownTickMs = 1000;

// One try of the device grant. Once ended, its timers are stopped and any
// answer that still arrives for it changes nothing.
interface Attempt {
  ended: boolean;
  pollTimer: TimerHandle | null;
  countdownTimer: TimerHandle | null;
  pollIntervalMs: number;
  activationUrl: string;
}

interface DeviceCode {
  userCode: string;
  deviceCode: string;
  expiresIn: number;
  interval: number;
}

// A missing or unusable number takes the default: an interval of 0 would poll
// without pause.
function positiveSeconds(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : fallback;
}

function readDeviceCode(answer: JsonAnswer): DeviceCode {
  const body = strictJson(answer);
  const userCode = textField(body, "user_code");
  const deviceCode = textField(body, "device_code");
  if (userCode === undefined || deviceCode === undefined) {
    throw new Error("the device-code answer lacks user_code or device_code");
  }
  return {
    userCode,
    deviceCode,
    expiresIn: positiveSeconds(fieldOf(body, "expires_in"), defaultExpiresInSeconds),
    interval: positiveSeconds(fieldOf(body, "interval"), defaultIntervalSeconds),
  };
}

export function activationUrlOf(webBaseUrl: string, userCode: string): string {
  return `${webBaseUrl}/activate?user_code=${encodeURIComponent(userCode)}&client_id=${clientId}`;
}

export function createDeviceGrant(deps: DeviceGrantDeps): DeviceGrant {
  const { api, timers, show } = deps;
  let current: Attempt | null = null;

  function stopTimers(attempt: Attempt): void {
    if (attempt.pollTimer !== null) timers.clearInterval(attempt.pollTimer);
    if (attempt.countdownTimer !== null) timers.clearInterval(attempt.countdownTimer);
    attempt.pollTimer = null;
    attempt.countdownTimer = null;
  }

  function finish(attempt: Attempt, state?: DeviceSignInState): void {
    attempt.ended = true;
    stopTimers(attempt);
    if (state !== undefined) show({ deviceSignInState: state });
  }

  // The opener may throw before it returns a promise; both count as a failure.
  function openInBrowser(url: string, onFailure: (failure: unknown) => void): void {
    Promise.resolve()
      .then(() => deps.openUrl(url))
      .catch(onFailure);
  }

  function schedulePolls(attempt: Attempt, deviceCode: string): void {
    if (attempt.pollTimer !== null) timers.clearInterval(attempt.pollTimer);
    attempt.pollTimer = timers.setInterval(() => {
      void poll(attempt, deviceCode);
    }, attempt.pollIntervalMs);
  }

  function startCountdown(attempt: Attempt, expiresIn: number): void {
    const deadline = timers.now() + expiresIn * 1000;
    attempt.countdownTimer = timers.setInterval(() => {
      const secondsLeft = Math.max(0, Math.floor((deadline - timers.now()) / 1000));
      show({ secondsLeft });
      if (secondsLeft === 0) {
        log.log("Device code expired");
        finish(attempt, "expired");
      }
    }, countdownTickMs);
  }

  function judgePollFailure(attempt: Attempt, deviceCode: string, answer: JsonAnswer): void {
    const body = answer.jsonFailure === undefined ? answer.json : { error: "unknown_error" };
    const code = fieldOf(body, "error");
    log.log("Polling response:", answer.status, code);
    switch (code) {
      case "authorization_pending":
        return;
      case "slow_down":
        attempt.pollIntervalMs += slowDownStepMs;
        schedulePolls(attempt, deviceCode);
        return;
      case "expired_token":
        finish(attempt, "expired");
        return;
      case "access_denied":
        finish(attempt, "error");
        return;
      default:
        log.error("Unexpected error from token endpoint:", body);
    }
  }

  async function poll(attempt: Attempt, deviceCode: string): Promise<void> {
    try {
      const answer = await api.request("POST", "/api/auth/device/token", {
        anonymous: true,
        headers: { Accept: "application/json" },
        body: { client_id: clientId, grant_type: deviceCodeGrantType, device_code: deviceCode },
      });
      if (attempt.ended) return;
      if (!answer.ok) {
        judgePollFailure(attempt, deviceCode, answer);
        return;
      }
      const token = textField(strictJson(answer), "access_token");
      log.log("Token response:", { hasAccessToken: token !== undefined });
      if (token === undefined) return;
      finish(attempt);
      deps.signIn(token);
      show({ deviceSignInState: "success" });
    } catch (failure) {
      if (!attempt.ended) log.error("Poll device token error:", loggableFailure(failure));
    }
  }

  function beginWaiting(attempt: Attempt, code: DeviceCode): void {
    const activationUrl = activationUrlOf(deps.webBaseUrl(), code.userCode);
    attempt.activationUrl = activationUrl;
    show({ userCode: code.userCode, activationUrl, secondsLeft: code.expiresIn, deviceSignInState: "waiting" });
    log.log("Opening verification URL in browser:", activationUrl);
    openInBrowser(activationUrl, (failure) => {
      log.error("Failed to open browser:", failure);
    });
    attempt.pollIntervalMs = code.interval * 1000;
    log.log("Starting token polling every", attempt.pollIntervalMs, "ms");
    schedulePolls(attempt, code.deviceCode);
    startCountdown(attempt, code.expiresIn);
  }

  async function run(attempt: Attempt): Promise<void> {
    try {
      log.log("Requesting device code from:", `${api.credentials().apiUrl}/api/auth/device/code`);
      const answer = await api.request("POST", "/api/auth/device/code", {
        anonymous: true,
        body: { client_id: clientId },
      });
      if (attempt.ended) return;
      if (!answer.ok) {
        log.error("Failed to get device code:", answer.status, answer.statusText);
        finish(attempt, "error");
        return;
      }
      const code = readDeviceCode(answer);
      log.log("Device code received:", { userCode: code.userCode, expiresIn: code.expiresIn, interval: code.interval });
      beginWaiting(attempt, code);
    } catch (failure) {
      if (attempt.ended) return;
      log.error("Browser login error:", loggableFailure(failure));
      finish(attempt, "error");
    }
  }

  function end(): void {
    if (current !== null) finish(current);
    current = null;
  }

  return {
    start() {
      end();
      const attempt: Attempt = {
        ended: false,
        pollTimer: null,
        countdownTimer: null,
        pollIntervalMs: 0,
        activationUrl: "",
      };
      current = attempt;
      show({ deviceSignInState: "generating", userCode: "", activationUrl: "", secondsLeft: 0 });
      return run(attempt);
    },
    cancel() {
      end();
      show({ deviceSignInState: "idle" });
    },
    end,
    reopen() {
      if (current === null || current.activationUrl === "") return;
      openInBrowser(current.activationUrl, () => undefined);
    },
  };
}
