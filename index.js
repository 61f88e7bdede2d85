// SPDX-License-Identifier: MIT
// The package entry: load the native addon and hand its exports object on,
// so key order and identity are the native ones; scan and scanDirectory,
// written over the addon's native scan, come after its exports.
//
// The prebuilt binary of this platform (and on Linux of its C library, glibc
// or musl) comes first; when it is missing or does not load here (an older
// C library, another architecture), the binary built from source at install
// time. loader.js makes the choice.
'use strict';

module.exports = require('./scan.js').extend(require('./loader.js').load(__dirname));
