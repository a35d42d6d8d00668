// Validates a .gltf or .glb file with the Khronos glTF validator and prints the outcome as
// one JSON object on stdout:
//   {"errors": N, "warnings": N, "messages": [{"code", "severity", "pointer", "message"}]}
// messages lists the errors and warnings (severity 0 and 1), so a failing test can say why.
//
// usage: node validate_gltf.mjs VALIDATOR_DIR FILE
// VALIDATOR_DIR is the installed gltf-validator package folder. Exit status 0 when the file
// was validated (whatever it holds), 2 when it could not be read or validated at all.

import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';

const [validatorDir, file] = process.argv.slice(2);
if (!validatorDir || !file) {
  console.error('usage: node validate_gltf.mjs VALIDATOR_DIR FILE');
  process.exit(2);
}

try {
  const validator = createRequire(import.meta.url)(path.resolve(validatorDir));
  const bytes = new Uint8Array(await readFile(file));
  const dir = path.dirname(path.resolve(file));
  const report = await validator.validateBytes(bytes, {
    uri: path.basename(file),
    maxIssues: 0, // no limit: the counts must be complete
    // A .gltf refers to its buffer by a relative URI.
    externalResourceFunction: async (uri) =>
      new Uint8Array(await readFile(path.resolve(dir, decodeURIComponent(uri)))),
  });
  const messages = report.issues.messages
    .filter((m) => m.severity <= 1)
    .map(({ code, severity, pointer, message }) => ({ code, severity, pointer, message }));
  console.log(JSON.stringify({ errors: report.issues.numErrors, warnings: report.issues.numWarnings, messages }));
} catch (e) {
  console.error(`validate_gltf: ${file}: ${e && e.message ? e.message : e}`);
  process.exit(2);
}
