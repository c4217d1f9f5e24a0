// One matter.js device for the real-device tests, driven over stdin/stdout.
// Usage: node device.mjs <kind> <storage dir> <passcode> <discriminator> [port]
// Kinds: light, dimmable-light, door-lock, contact-sensor, temperature-sensor,
// generic-switch, window-covering, thermostat, bridge (an aggregator whose
// bridged lights come and go at run time), and two intermittently connected
// lights with ICD Management on the root endpoint: icd-lit (check-in, user
// active mode trigger and long idle time, in LIT mode) and icd-sit (check-in
// only). matter.js gives the cluster at revision 3 only.
//
// Every line it prints for the test is one JSON object starting with
// {"event": ...}; the rest of its output is matter.js's own log. It prints
// {"event":"ready", "manual", "qr", "port", "endpoint"} once it advertises,
// {"event":"changed", "cluster", "attribute", "value"} for every change of a
// watched attribute (whoever made it), and {"event":"commissioned"} /
// {"event":"decommissioned"}. Each stdin line is one JSON request with an
// optional "id" echoed in its {"event":"reply", "id", "ok", ...}:
//   {"op":"set", "state": {"<cluster>": {"<attribute>": value}}}
//   {"op":"get", "cluster": "<cluster>"}       -> "state": that cluster's state
//   {"op":"press", "position": 1, "holdMs": 0}  (generic-switch: press, release)
//   {"op":"bridge-add", "name": "<id>"}         (bridge) adds a bridged light -> "endpoint": its number
//   {"op":"bridge-remove", "name": "<id>"}      (bridge) removes that bridged light
//   {"op":"stop"}                               closes the node and exits
// DEVICE_SUBSCRIPTION_MAX_INTERVAL_MS, when set, is the longest report
// interval it grants a subscriber (no random extra), so that a controller
// notices its loss within seconds.
import { Environment, ServerNode, VendorId } from "@matter/main";
import { ContactSensorDevice } from "@matter/main/devices/contact-sensor";
import { DimmableLightDevice } from "@matter/main/devices/dimmable-light";
import { DoorLockDevice } from "@matter/main/devices/door-lock";
import { GenericSwitchDevice } from "@matter/main/devices/generic-switch";
import { OnOffLightDevice } from "@matter/main/devices/on-off-light";
import { TemperatureSensorDevice } from "@matter/main/devices/temperature-sensor";
import { ThermostatDevice } from "@matter/main/devices/thermostat";
import { WindowCoveringDevice } from "@matter/main/devices/window-covering";
import { AggregatorEndpoint } from "@matter/main/endpoints/aggregator";
import { BridgedDeviceBasicInformationServer } from "@matter/main/behaviors/bridged-device-basic-information";
import { SwitchServer } from "@matter/main/behaviors/switch";
import { IcdManagementServer } from "@matter/main/behaviors/icd-management";
import { ThermostatServer } from "@matter/main/behaviors/thermostat";
import { WindowCoveringServer } from "@matter/main/behaviors/window-covering";
import { createInterface } from "node:readline";

const [kind, storage, passcode, discriminator, port] = process.argv.slice(2);

// Per kind: the endpoint type, its initial state, the clusters whose changes
// are reported, and the product id it announces.
const KINDS = {
    "bridge": { type: AggregatorEndpoint, watch: [], productId: 0x8010 },
    "light": { type: OnOffLightDevice, watch: ["onOff"], productId: 0x8001 },
    "dimmable-light": {
        type: DimmableLightDevice,
        state: { levelControl: { currentLevel: 100, minLevel: 1, maxLevel: 254 } },
        watch: ["onOff", "levelControl"],
        productId: 0x8002,
    },
    "door-lock": {
        type: DoorLockDevice,
        state: { doorLock: { lockState: 1, lockType: 0, actuatorEnabled: true, operatingMode: 0 } },
        watch: ["doorLock"],
        productId: 0x8003,
    },
    "contact-sensor": {
        type: ContactSensorDevice,
        state: { booleanState: { stateValue: false } },
        watch: ["booleanState"],
        productId: 0x8004,
    },
    "temperature-sensor": {
        type: TemperatureSensorDevice,
        state: { temperatureMeasurement: { measuredValue: 2150, minMeasuredValue: -4000, maxMeasuredValue: 8500 } },
        watch: ["temperatureMeasurement"],
        productId: 0x8005,
    },
    "generic-switch": {
        type: GenericSwitchDevice.with(SwitchServer.with("MomentarySwitch", "MomentarySwitchRelease")),
        state: { switch: { numberOfPositions: 2, currentPosition: 0 } },
        watch: ["switch"],
        productId: 0x8006,
    },
    "window-covering": {
        type: WindowCoveringDevice.with(WindowCoveringServer.with("Lift", "PositionAwareLift")),
        state: {
            windowCovering: {
                type: 0,
                endProductType: 0,
                currentPositionLiftPercent100ths: 0,
                targetPositionLiftPercent100ths: 0,
            },
        },
        watch: ["windowCovering"],
        productId: 0x8007,
    },
    "icd-lit": {
        type: OnOffLightDevice,
        root: IcdManagementServer.with("CheckInProtocolSupport", "UserActiveModeTrigger", "LongIdleTimeSupport"),
        // Operating mode 1 is LIT; hint bit 0 (power cycle) needs no instruction.
        icd: { operatingMode: 1, userActiveModeTriggerHint: { powerCycle: true }, idleModeDuration: 3600, maximumCheckInBackoff: 3600, activeModeDuration: 300, activeModeThreshold: 5000 },
        watch: ["onOff"],
        productId: 0x8011,
    },
    "icd-sit": {
        type: OnOffLightDevice,
        root: IcdManagementServer.with("CheckInProtocolSupport"),
        icd: { idleModeDuration: 30, maximumCheckInBackoff: 30, activeModeDuration: 200, activeModeThreshold: 300 },
        watch: ["onOff"],
        productId: 0x8012,
    },
    "thermostat": {
        type: ThermostatDevice.with(ThermostatServer.with("Heating", "Cooling")),
        state: {
            thermostat: {
                localTemperature: 2100,
                occupiedHeatingSetpoint: 2000,
                occupiedCoolingSetpoint: 2600,
                systemMode: 4,
                controlSequenceOfOperation: 4,
            },
        },
        watch: ["thermostat"],
        productId: 0x8008,
    },
};

const spec = KINDS[kind];
if (!spec) {
    console.error(`unknown device kind ${kind}; one of ${Object.keys(KINDS).join(", ")}`);
    process.exit(2);
}

function emit(object) {
    process.stdout.write(JSON.stringify(object, (_, v) => (typeof v === "bigint" ? Number(v) : v)) + "\n");
}

const environment = Environment.default;
environment.vars.set("storage.path", storage);
environment.vars.set("log.level", process.env.DEVICE_LOG_LEVEL ?? "info");

const maxIntervalMs = Number(process.env.DEVICE_SUBSCRIPTION_MAX_INTERVAL_MS ?? 0);
const subscriptionOptions = maxIntervalMs > 0 ? { maxInterval: maxIntervalMs, randomizationWindow: 0 } : undefined;

const name = `Test ${kind}`;
const root = spec.root ? ServerNode.RootEndpoint.with(spec.root) : ServerNode.RootEndpoint;
const node = await ServerNode.create(root, {
    id: `realdev-${kind}`,
    network: { port: Number(port ?? 5540), subscriptionOptions },
    commissioning: { passcode: Number(passcode), discriminator: Number(discriminator) },
    productDescription: { name, deviceType: spec.type.deviceType },
    basicInformation: {
        vendorName: "Test vendor",
        vendorId: VendorId(0xfff1),
        productName: name,
        productId: spec.productId,
        serialNumber: `realdev-${kind}-${discriminator}`,
        nodeLabel: name,
    },
    ...(spec.icd ? { icdManagement: spec.icd } : {}),
});
const endpoint = await node.add(spec.type, { id: "main", ...(spec.state ?? {}) });

for (const cluster of spec.watch) {
    const events = endpoint.events[cluster];
    for (const attribute of Object.keys(endpoint.state[cluster])) {
        events[`${attribute}$Changed`]?.on(value => emit({ event: "changed", cluster, attribute, value }));
    }
}
node.lifecycle.commissioned.on(() => emit({ event: "commissioned" }));
node.lifecycle.decommissioned.on(() => emit({ event: "decommissioned" }));

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

async function handle(request) {
    switch (request.op) {
        case "set":
            await endpoint.set(request.state);
            return {};
        case "get":
            return { state: endpoint.state[request.cluster] };
        case "press": {
            const position = request.position ?? 1;
            await endpoint.set({ switch: { rawPosition: position } });
            await sleep(request.holdMs ?? 50);
            await endpoint.set({ switch: { rawPosition: 0 } });
            return {};
        }
        case "bridge-add": {
            const part = await endpoint.add(OnOffLightDevice.with(BridgedDeviceBasicInformationServer), {
                id: request.name,
                bridgedDeviceBasicInformation: { nodeLabel: request.name, reachable: true },
            });
            return { endpoint: part.number };
        }
        case "bridge-remove":
            await endpoint.parts.require(request.name).delete();
            return {};
        case "stop":
            await node.close();
            emit({ event: "reply", id: request.id, ok: true });
            process.exit(0);
        default:
            throw new Error(`unknown op ${request.op}`);
    }
}

createInterface({ input: process.stdin }).on("line", async line => {
    let request = {};
    try {
        request = JSON.parse(line);
        emit({ event: "reply", id: request.id, ok: true, ...(await handle(request)) });
    } catch (error) {
        emit({ event: "reply", id: request.id, ok: false, error: String(error?.message ?? error) });
    }
});

await node.start();
const codes = node.state.commissioning.pairingCodes;
emit({
    event: "ready",
    manual: codes.manualPairingCode,
    qr: codes.qrPairingCode,
    port: Number(port ?? 5540),
    endpoint: endpoint.number,
});
