// Puts together the folder the BBS host serves: the page (page/), the
// terminal library from node_modules, and the font from Debian's
// fonts-dejavu-core with its licence. Nothing is fetched: npm ci has run.
//
// Usage: node web/build.mjs [OUT_DIR]   (default: build/web in the repository)
import { access, cp, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const WEB = path.dirname(fileURLToPath(import.meta.url));
export const DEFAULT_OUT = path.join(WEB, '..', 'build', 'web');
const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf';

// Source (relative to web/, or absolute) and place in the served folder.
const FILES = [
  ['page', '.'],
  ['node_modules/@xterm/xterm/lib/xterm.mjs', 'lib/xterm.mjs'],
  ['node_modules/@xterm/xterm/css/xterm.css', 'lib/xterm.css'],
  ['node_modules/@xterm/xterm/LICENSE', 'lib/xterm-LICENSE.txt'],
  [FONT, 'fonts/DejaVuSansMono.ttf'],
  ['fonts/DejaVu-LICENSE.txt', 'fonts/DejaVu-LICENSE.txt'],
];

export async function buildPage(outDir = DEFAULT_OUT) {
  for (const [from, to] of FILES) {
    const source = path.resolve(WEB, from);
    try {
      await access(source);
    } catch {
      const hint = from === FONT ? 'apt-get install fonts-dejavu-core' : 'run scripts/web-deps.sh';
      throw new Error(`missing ${source}: ${hint}`);
    }
    const target = path.join(outDir, to);
    await mkdir(path.dirname(target), { recursive: true });
    await cp(source, target, { recursive: true, force: true });
  }
  return outDir;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const out = path.resolve(process.argv[2] ?? DEFAULT_OUT);
  buildPage(out).then(
    () => console.log(`page in ${out}`),
    (err) => {
      console.error(`build.mjs: ${err.message}`);
      process.exit(1);
    },
  );
}
