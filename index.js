// SPDX-License-Identifier: MIT
// The package entry: load the native addon and hand its exports object on
// unchanged, so key order and identity are the native ones.
'use strict';

const path = require('node:path');
const fs = require('node:fs');

function bindingPath() {
  const prebuilt = path.join(__dirname, 'prebuilds', `${process.platform}-${process.arch}`, 'tagforge.node');
  if (fs.existsSync(prebuilt)) return prebuilt;
  return path.join(__dirname, 'build', 'Release', 'tagforge.node');
}

module.exports = require(bindingPath());
