// What the browser tests and the benchmark share: the built programs, BBS
// hosts started on free loopback ports, Debian's chromium headless, and a
// look at the terminal's buffer in the page.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { buildPage } from './build.mjs';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const BUILD = path.resolve(process.env.VANTREL_BUILD ?? path.join(REPO, 'build', 'native'));
export const ARTIFACTS = path.join(REPO, 'build', 'web-test');
export const CHROMIUM = '/usr/bin/chromium';
export const TELNETDOOR = path.join(BUILD, 'telnetdoor');
export const SAMPLEDOOR = path.join(BUILD, 'sampledoor');

export const PATIENCE = 20_000; // ms; only a broken run waits this long

export const HEADER = 'BBS Name,Telnet Address,Sysop Name,BBS Type\n';

/** A scratch folder with the page built into page/; removed by cleanup(). */
export async function scratch() {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'vantrel-web-'));
  await buildPage(path.join(dir, 'page'));
  return {
    dir,
    page: path.join(dir, 'page'),
    file: (name) => path.join(dir, name),
    cleanup: () => rm(dir, { recursive: true, force: true }),
  };
}

/**
 * Starts a BBS host on free loopback ports with its own list file and
 * node folder. Resolves once it has said "ready", with its addresses.
 * The host runs in a process group of its own, so stop() ends it with the
 * connections and doors it started.
 */
export async function startHost({ dir, name, rows, web, telnetDoor = SAMPLEDOOR, env = {} }) {
  const csv = path.join(dir, `${name}.csv`);
  await writeFile(csv, HEADER + rows.map((r) => r.join(',') + '\n').join(''));
  const args = ['-p', '0', '-c', csv, '-n', path.join(dir, `${name}-nodes`),
    '-d', path.join(BUILD, 'vantrel'), '-t', telnetDoor];
  if (web) args.push('-w', '0', '-W', web);
  const child = spawn(path.join(BUILD, 'bbshost'), args, {
    detached: true,
    stdio: ['ignore', 'pipe', 'inherit'],
    // The companion may call the other hosts on loopback.
    env: { ...process.env, TELNETDOOR_ALLOW: '127.0.0.0/8,::1', ...env },
  });
  let out = '';
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`bbshost said only: ${out}`)), PATIENCE);
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('ready\n')) {
        clearTimeout(timer);
        resolve();
      }
    });
    child.on('exit', (code) => reject(new Error(`bbshost ended (${code}): ${out}`)));
  });
  const line = (key) => out.match(new RegExp(`^${key} (\\S+)$`, 'm'))?.[1];
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    csv,
    telnet: line('telnet'),
    websocket: line('websocket'),
    page: line('page'),
    stop: async () => {
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch {
        return; // already gone
      }
      await exited;
    },
  };
}

/** Debian's chromium, headless, with a fresh profile and no outside traffic. */
export function launchBrowser() {
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: apt-get install chromium`);
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

/** The terminal's 25 rows as text, as the caller sees them. */
export function screen(page) {
  return page.evaluate(() => {
    const buffer = window.vantrelTerm.buffer.active;
    const rows = [];
    for (let y = 0; y < 25; y++) rows.push(buffer.getLine(buffer.viewportY + y).translateToString());
    return rows;
  });
}

/** Waits until some row of the screen holds the text; returns the rows. */
export async function waitForText(page, text, timeout = PATIENCE) {
  await page.waitForFunction((t) => {
    const term = window.vantrelTerm;
    if (!term) return false;
    const buffer = term.buffer.active;
    for (let y = 0; y < 25; y++) {
      const line = buffer.getLine(buffer.viewportY + y);
      if (line && line.translateToString().includes(t)) return true;
    }
    return false;
  }, text, { timeout, polling: 20 });
  return screen(page);
}

/** Waits until no row of the screen holds the text. */
export async function waitForTextGone(page, text, timeout = PATIENCE) {
  await page.waitForFunction((t) => {
    const buffer = window.vantrelTerm.buffer.active;
    for (let y = 0; y < 25; y++) {
      if (buffer.getLine(buffer.viewportY + y).translateToString().includes(t)) return false;
    }
    return true;
  }, text, { timeout, polling: 20 });
}

/** The palette indexes of a cell's colours (-1 for the default colour). */
export function cellColours(page, row, col) {
  return page.evaluate(([y, x]) => {
    const buffer = window.vantrelTerm.buffer.active;
    const cell = buffer.getLine(buffer.viewportY + y).getCell(x);
    return {
      fg: cell.isFgDefault() ? -1 : cell.getFgColor(),
      bg: cell.isBgDefault() ? -1 : cell.getBgColor(),
      char: cell.getChars(),
    };
  }, [row, col]);
}

/** The status line's text. */
export function status(page) {
  return page.locator('#status').textContent();
}
