// A matter.js on/off light for the wire tests: a peer to commission, nothing
// more. Usage: node light.mjs <storage dir> <passcode> <discriminator> [port]
// Prints one JSON line with its pairing codes once it advertises, then runs
// until it is killed.
import { Environment, ServerNode, VendorId } from "@matter/main";
import { OnOffLightDevice } from "@matter/main/devices/on-off-light";

const [storage, passcode, discriminator, port] = process.argv.slice(2);
const environment = Environment.default;
environment.vars.set("storage.path", storage);
environment.vars.set("log.level", process.env.LIGHT_LOG_LEVEL ?? "info");

const node = await ServerNode.create({
    id: "wire-test-light",
    network: { port: Number(port ?? 5540) },
    commissioning: { passcode: Number(passcode), discriminator: Number(discriminator) },
    productDescription: { name: "Wire test light", deviceType: OnOffLightDevice.deviceType },
    basicInformation: {
        vendorName: "Test vendor",
        vendorId: VendorId(0xfff1),
        productName: "Wire test light",
        productId: 0x8001,
        serialNumber: "wire-test-0001",
        nodeLabel: "Wire test light",
    },
});
await node.add(OnOffLightDevice);
await node.start();
const codes = node.state.commissioning.pairingCodes;
console.log(JSON.stringify({ ready: true, manual: codes.manualPairingCode, qr: codes.qrPairingCode }));
