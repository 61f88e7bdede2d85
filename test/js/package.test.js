// SPDX-License-Identifier: MIT
// The package as a user gets it: packed with its prebuilt binary, installed
// into a new project on a PATH where no compiler, CMake or make can be
// found, then used through require, import and the command line; and what
// the install step and the loader do when the prebuilt binary does not load.
//
// The package is packed from a copy of its files, so the prebuild never
// appears in this working tree while other test files load the addon.
'use strict';

const { suite, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const fixture = path.join(root, 'test', 'fixtures', 'mp3_id3v24.mp3');
// The prebuild of the machine running the test (linux-arm64 under qemu).
const target = `${process.platform}-${process.arch}`;
const TIMEOUT = 240_000;

// npm's own script, run with this test's node, so the Node version under
// test is the one that installs and loads the package.
function npmCli() {
  const fromNpm = process.env.npm_execpath;
  if (fromNpm && /npm-cli\.js$/.test(fromNpm)) return fromNpm;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, 'npm');
    if (fs.existsSync(candidate)) return fs.realpathSync(candidate);
  }
  throw new Error('npm not found on PATH');
}

// The environment of a user's shell: no npm_* variables of the npm run that
// started this test (npm_config_local_prefix would point npm at this tree).
function cleanEnv(PATH) {
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !/^npm_/i.test(k) && k !== 'INIT_CWD'));
  return { ...env, PATH };
}

function run(cmd, args, opts) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', timeout: TIMEOUT, ...opts });
  if (r.error) throw r.error;
  return r;
}

function ok(r, what) {
  assert.equal(r.status, 0, `${what} failed (status ${r.status}):\n${r.stdout}\n${r.stderr}`);
  return r;
}

suite('the packed package on a machine without build tools', () => {
  let work;
  let bare; // environment whose PATH holds node and sh and nothing else
  let project;
  const npm = npmCli();

  before(() => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-pack-'));
    const bin = path.join(work, 'bin');
    fs.mkdirSync(bin);
    fs.symlinkSync(process.execPath, path.join(bin, 'node'));
    fs.symlinkSync('/bin/sh', path.join(bin, 'sh')); // npm runs package scripts with sh
    bare = cleanEnv(bin);

    // The files npm would pack, copied as they are, plus the prebuild for
    // this machine made from this tree's source.
    const listed = ok(run(process.execPath, [npm, 'pack', '--dry-run', '--json', '--ignore-scripts'],
      { cwd: root, env: cleanEnv(process.env.PATH) }), 'npm pack --dry-run');
    const staging = path.join(work, 'package');
    for (const { path: file } of JSON.parse(listed.stdout)[0].files) {
      fs.mkdirSync(path.dirname(path.join(staging, file)), { recursive: true });
      fs.copyFileSync(path.join(root, file), path.join(staging, file));
    }
    ok(run(process.execPath, [path.join(root, 'scripts', 'prebuild.js'), '--out', staging, '--target', target], { cwd: root }),
      'npm run prebuild');
    const packed = ok(run(process.execPath, [npm, 'pack', '--json', '--ignore-scripts', '--pack-destination', work],
      { cwd: staging, env: cleanEnv(process.env.PATH) }), 'npm pack');
    const [{ filename, files }] = JSON.parse(packed.stdout);
    assert.ok(files.some((f) => f.path === `prebuilds/${target}/tagforge.node`), 'the tarball carries the prebuild');

    project = path.join(work, 'project');
    fs.mkdirSync(project);
    fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'user-project', private: true }));
    ok(run(process.execPath, [npm, 'install', '--prefer-offline', '--no-audit', '--no-fund', path.join(work, filename)],
      { cwd: project, env: bare }), 'npm install of the tarball');
  });

  after(() => fs.rmSync(work, { recursive: true, force: true }));

  test('installing uses the prebuild: nothing is built', () => {
    const installed = path.join(project, 'node_modules', 'tagforge');
    assert.ok(fs.existsSync(path.join(installed, 'prebuilds', target, 'tagforge.node')));
    assert.equal(fs.existsSync(path.join(installed, 'build')), false);
  });

  test('require and import both read and write a fixture', () => {
    const cases = [
      ['use.cjs', `const tf = require('tagforge'); const fs = require('node:fs');`],
      ['use.mjs', `import * as tf from 'tagforge'; import fs from 'node:fs';`],
    ];
    for (const [script, load] of cases) {
      const song = path.join(project, `${script}.mp3`);
      fs.copyFileSync(fixture, song);
      fs.writeFileSync(path.join(project, script), `${load}
        (async () => {
          const before = await tf.readTags(${JSON.stringify(song)});
          await tf.writeTags(${JSON.stringify(song)}, { title: ${JSON.stringify(script)}, year: 2031 });
          const bytes = await tf.writeTagsToBuffer(fs.readFileSync(${JSON.stringify(song)}), { album: 'B' });
          const after = await tf.readTagsFromBuffer(bytes);
          console.log(JSON.stringify({ before: before.title, title: after.title, year: after.year, album: after.album }));
        })();`);
      const r = ok(run('node', [script], { cwd: project, env: bare }), script);
      assert.deepEqual(JSON.parse(r.stdout), { before: 'Café Øresund', title: script, year: 2031, album: 'B' }, script);
    }
  });

  test('the command line reads, writes and clears through the installed bin', () => {
    const song = path.join(project, 'cli.mp3');
    fs.copyFileSync(fixture, song);
    const cli = path.join(project, 'node_modules', '.bin', 'tagforge');
    ok(run(cli, ['write', song, '--title', 'From the shell', '--track', '7/9'], { cwd: project, env: bare }), 'write');
    const read = ok(run(cli, ['read', song], { cwd: project, env: bare }), 'read');
    const { tags } = JSON.parse(read.stdout);
    assert.equal(tags.title, 'From the shell');
    assert.deepEqual(tags.track, { no: 7, of: 9 });
    ok(run(cli, ['clear', song], { cwd: project, env: bare }), 'clear');
    assert.deepEqual(JSON.parse(ok(run(cli, ['read', song], { cwd: project, env: bare }), 'read').stdout).tags, {});
  });

  suite('a prebuild that does not load here', () => {
    let broken;

    before(() => {
      // A copy of the installed package beside it, so it finds the same
      // dependencies, with a prebuild that is no shared library at all.
      broken = path.join(project, 'node_modules', 'tagforge-broken');
      fs.cpSync(path.join(project, 'node_modules', 'tagforge'), broken, { recursive: true });
      fs.writeFileSync(path.join(broken, 'prebuilds', target, 'tagforge.node'), 'not a shared library\n');
    });

    test('the install step says why, then in one line what a source build needs', () => {
      const r = run('node', [path.join(broken, 'scripts', 'install.js')], { cwd: broken, env: bare });
      assert.equal(r.status, 1);
      const lines = r.stderr.trimEnd().split('\n');
      assert.equal(lines.length, 2, r.stderr);
      assert.match(lines[0], new RegExp(String.raw`^tagforge: the prebuilt binary for ${target} does not load here \(.*(invalid ELF header|too short).*\); building from source$`));
      assert.match(lines[1], /^tagforge: cannot build from source: missing CMake, a C\+\+20 compiler .*, make \(on Debian or Ubuntu: apt-get install cmake g\+\+ make zlib1g-dev\)$/);
    });

    test('the loader names both binaries when neither loads, and takes the local build when there is one', () => {
      const probe = `const tf = require(${JSON.stringify(broken)});
        tf.readTags(${JSON.stringify(fixture)}).then((t) => console.log(t.title));`;
      const none = run('node', ['-e', probe], { env: bare });
      assert.notEqual(none.status, 0);
      assert.match(none.stderr, new RegExp(String.raw`tagforge: no native addon loads here \(prebuilds/${target}/tagforge\.node: .+; build/Release/tagforge\.node: not there\); run "npm rebuild tagforge"`));

      // A binary that loads here, standing in for one built from source.
      fs.mkdirSync(path.join(broken, 'build', 'Release'), { recursive: true });
      fs.copyFileSync(path.join(project, 'node_modules', 'tagforge', 'prebuilds', target, 'tagforge.node'),
        path.join(broken, 'build', 'Release', 'tagforge.node'));
      const local = ok(run('node', ['-e', probe], { env: bare }), 'loading the local build');
      assert.equal(local.stdout.trim(), 'Café Øresund');
    });
  });
});
