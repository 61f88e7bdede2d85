// SPDX-License-Identifier: MIT
// The layer check (scripts/check_layers.js) on small source trees written
// into a temporary folder: includes that point up a layer and includes that
// run in a circle fail, with the file and line or the files of the circle.
'use strict';

const { suite, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { check } = require(path.join(__dirname, '..', '..', 'scripts', 'check_layers.js'));

// Writes `files` (path under src/ -> its lines) and checks that tree.
function checkTree(files) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tagforge-layers-'));
  try {
    for (const [file, lines] of Object.entries(files)) {
      const p = path.join(root, 'src', file);
      fs.mkdirSync(path.dirname(p), { recursive: true });
      fs.writeFileSync(p, lines.join('\n') + '\n');
    }
    return check(root);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

suite('layer check', () => {
  const cases = [
    {
      name: 'includes that point down, or across the Node-API layer, pass',
      files: {
        'io/stream.h': ['#include <cstdint>'],
        'util/bytes.h': ['#include "io/stream.h"'],
        'dispatch/hold.h': ['#include <node_api.h>', '#include "util/bytes.h"'],
        'records/convert.h': ['#include "dispatch/hold.h"', '#include "util/bytes.h"'],
        'lib/entries.cpp': ['#include "records/convert.h"', '#include "dispatch/hold.h"'],
      },
      faults: [],
    },
    {
      name: 'an include of a higher layer fails at its line',
      files: {
        'util/records.h': ['#include <string>', '  #  include "records/convert.h"'],
        'records/convert.h': ['#include "formats/plan.h"'],
        'formats/plan.h': [],
      },
      faults: ['src/util/records.h:2: util includes records: #  include "records/convert.h"'],
    },
    {
      name: 'a circle fails once, through every file on it',
      files: {
        'records/a.h': ['#include "records/b.h"'],
        'records/b.h': ['#include "dispatch/c.h"'],
        'dispatch/c.h': ['#include "records/a.h"'],
        'lib/d.cpp': ['#include "records/a.h"'],
      },
      faults: ['includes run in a circle: src/dispatch/c.h -> src/records/a.h -> src/records/b.h -> src/dispatch/c.h'],
    },
    {
      name: 'a header that includes itself is a circle',
      files: { 'io/self.h': ['#include "io/self.h"'] },
      faults: ['includes run in a circle: src/io/self.h -> src/io/self.h'],
    },
  ];
  for (const c of cases) {
    test(c.name, () => assert.deepEqual(checkTree(c.files), c.faults));
  }
});
