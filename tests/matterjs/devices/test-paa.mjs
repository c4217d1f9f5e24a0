// Writes the Matter test PAA certificate (DER) that matter.js devices chain
// their development attestation certificates to, so that a controller's PAA
// trust store can hold it. Usage: node test-paa.mjs <output file>
import { writeFileSync } from "node:fs";
import { TestCert_PAA_NoVID_Cert } from "@matter/protocol";

writeFileSync(process.argv[2], TestCert_PAA_NoVID_Cert, { mode: 0o600 });
