"""A misbehaving neighbour on the test LAN, for the black-box suites: run it
inside a namespace the test made (never anywhere else), as a module or as a
command:

    ip netns exec NS python3 hostile_peer.py flood --iface eth0
    ip netns exec NS python3 hostile_peer.py spoof --iface eth0 --address fd00:10::9 --address 10.10.0.9
    ip netns exec NS python3 hostile_peer.py garbage-sigma2 --port 5540
    ip netns exec NS python3 hostile_peer.py twin --instance NAME --discriminator 3840 --address fd00:10::8 --pase absurd

The twin announces itself as a commissionable device with another device's
discriminator every half second; its PASE port stays silent (`--pase silent`)
or answers each PBKDFParamRequest with parameters out of bounds (`--pase
absurd`: 1 iteration, a 4-byte salt).

Each behaviour is one function, grouped by who added it; a behaviour that
runs until stopped ends on SIGTERM or SIGINT.
"""

import argparse
import ipaddress
import json
import os
import threading
import random
import select
import signal
import socket
import struct
import sys
import time

MDNS_PORT = 5353
MDNS_V4 = "224.0.0.251"
MDNS_V6 = "ff02::fb"

TYPE_A, TYPE_PTR, TYPE_TXT, TYPE_AAAA, TYPE_SRV = 1, 12, 16, 28, 33
CLASS_IN = 1
CACHE_FLUSH = 0x8000


# -- DNS and mDNS plumbing (shared) ------------------------------------------------

def encode_name(name):
    out = b""
    for label in name.rstrip(".").split("."):
        raw = label.encode()
        out += bytes([len(raw)]) + raw
    return out + b"\x00"


def record(name, rtype, rdata, ttl, flush=False):
    rclass = CLASS_IN | (CACHE_FLUSH if flush else 0)
    return encode_name(name) + struct.pack(">HHIH", rtype, rclass, ttl, len(rdata)) + rdata


def response(records):
    """An mDNS response (authoritative answer) holding `records` (encoded)."""
    return struct.pack(">HHHHHH", 0, 0x8400, 0, len(records), 0, 0) + b"".join(records)


def srv_data(host, port):
    return struct.pack(">HHH", 0, 0, port) + encode_name(host)


def txt_data(entries):
    out = b""
    for entry in entries:
        raw = entry.encode()
        out += bytes([len(raw)]) + raw
    return out


def address_record(host, address, ttl, flush=True):
    if ":" in address:
        return record(host, TYPE_AAAA, socket.inet_pton(socket.AF_INET6, address), ttl, flush)
    return record(host, TYPE_A, socket.inet_pton(socket.AF_INET, address), ttl, flush)


def read_name(packet, offset, depth=0):
    """(dotted name, offset after it) of the name at `offset`, following pointers."""
    labels = []
    while True:
        if offset >= len(packet) or depth > 16:
            raise ValueError("bad name")
        length = packet[offset]
        if length & 0xC0 == 0xC0:
            pointer = ((length & 0x3F) << 8) | packet[offset + 1]
            rest, _ = read_name(packet, pointer, depth + 1)
            return ".".join(labels + ([rest] if rest else [])), offset + 2
        offset += 1
        if length == 0:
            return ".".join(labels), offset
        labels.append(packet[offset:offset + length].decode(errors="replace"))
        offset += length


def parse_questions(packet):
    """The (name, type) of every question of an mDNS packet."""
    out = []
    try:
        qd = struct.unpack(">H", packet[4:6])[0]
        offset = 12
        for _ in range(qd):
            name, offset = read_name(packet, offset)
            out.append((name, struct.unpack(">H", packet[offset:offset + 2])[0]))
            offset += 4
    except (ValueError, struct.error, IndexError):
        pass
    return out


def parse_records(packet):
    """Every resource record of an mDNS packet as (name, type, ttl, rdata offset, rdata)."""
    out = []
    try:
        qd, an, ns, ar = struct.unpack(">HHHH", packet[4:12])
        offset = 12
        for _ in range(qd):
            _, offset = read_name(packet, offset)
            offset += 4
        for _ in range(an + ns + ar):
            name, offset = read_name(packet, offset)
            rtype, _, ttl, length = struct.unpack(">HHIH", packet[offset:offset + 10])
            offset += 10
            out.append((name, rtype, ttl, offset, packet[offset:offset + length]))
            offset += length
    except (ValueError, struct.error, IndexError):
        pass
    return out


class Mdns:
    """Sends to and listens on the mDNS groups of one interface."""

    def __init__(self, iface, listen=False):
        self.iface = iface
        self.index = socket.if_nametoindex(iface)
        self.v4 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.v4.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.v4.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
        self.v4.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, iface.encode())
        self.v6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
        self.v6.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        self.v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_IF, self.index)
        self.v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_HOPS, 255)
        self.v4.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
        self.v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_LOOP, 0)
        if listen:
            self.v4.bind(("", MDNS_PORT))
            # The interface by index (struct ip_mreqn): a test namespace has no
            # multicast route, so "any interface" finds none (ENODEV).
            mreq = struct.pack("=4s4si", socket.inet_aton(MDNS_V4), bytes(4), self.index)
            self.v4.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
            self.v6.bind(("", MDNS_PORT))
            mreq6 = socket.inet_pton(socket.AF_INET6, MDNS_V6) + struct.pack("@I", self.index)
            self.v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_JOIN_GROUP, mreq6)

    def send(self, packet):
        for sock, target in ((self.v6, (MDNS_V6, MDNS_PORT, 0, self.index)), (self.v4, (MDNS_V4, MDNS_PORT))):
            try:
                sock.sendto(packet, target)
            except OSError:
                pass

    def receive(self, timeout):
        ready, _, _ = select.select([self.v4, self.v6], [], [], timeout)
        return [sock.recvfrom(9000)[0] for sock in ready]

    def close(self):
        self.v4.close()
        self.v6.close()


_stopping = False


def _stop(signum, frame):
    global _stopping
    _stopping = True


def stoppable():
    signal.signal(signal.SIGTERM, _stop)
    signal.signal(signal.SIGINT, _stop)


# -- DNS-SD flooding, address spoofing and garbage Sigma2 (the operational-session suites) --

def flood(iface, instances=400, packets=20, ttl=4500, seed=1):
    """Announces `instances` fake commissionable instances, each with its own
    host and address, spread over `packets` packets, with TTL `ttl` on every
    record: enough to fill a cache that never evicts. Their discriminators
    (0-255) share no short discriminator with the suites' devices: the flood
    crowds the cache, it does not pose as a device."""
    rng = random.Random(seed)
    mdns = Mdns(iface)
    per_packet = max(1, (instances + packets - 1) // packets)
    sent = 0
    try:
        for p in range(packets):
            records = []
            for i in range(p * per_packet, min(instances, (p + 1) * per_packet)):
                name = "%016X" % rng.getrandbits(64)
                instance = name + "._matterc._udp.local"
                host = "F%015X.local" % i
                discriminator = rng.randrange(0, 0x100)
                records += [
                    record("_matterc._udp.local", TYPE_PTR, encode_name(instance), ttl),
                    record("_L%d._sub._matterc._udp.local" % discriminator, TYPE_PTR, encode_name(instance), ttl),
                    record(instance, TYPE_SRV, srv_data(host, 5540), ttl, True),
                    record(instance, TYPE_TXT, txt_data(["D=%d" % discriminator, "CM=1", "VP=65521+32768"]), ttl, True),
                    address_record(host, "fd00:ff::%x" % (i + 1), ttl),
                ]
            if records:
                mdns.send(response(records))
                sent += 1
            time.sleep(0.01)
    finally:
        mdns.close()
    return sent


def query(name, rtype):
    """An mDNS query with one question."""
    return struct.pack(">HHHHHH", 0, 0, 1, 0, 0, 0) + encode_name(name) + struct.pack(">HH", rtype, CLASS_IN)


def spoof(iface, addresses, interval=1.5, ttl=4500, duration=None, service="_matter._tcp.local"):
    """Claims, for the host of every instance of `service` it hears of, that
    the host is at `addresses` only (cache-flush bit set): at once after each
    genuine answer, again every `interval` seconds, and in answer to every
    question about such an instance (racing the device's own answer). Until
    it knows a host it asks for the service's instances every second. Prints
    "ready" once it listens and "claiming HOST" for each host it learns of.
    Runs until stopped (or for `duration` seconds)."""
    stoppable()
    mdns = Mdns(iface, listen=True)
    print("ready", flush=True)
    ours = {socket.inet_pton(socket.AF_INET6 if ":" in a else socket.AF_INET, a) for a in addresses}
    hosts = set()
    instances = {}  # instance -> (host, port)
    started = time.monotonic()
    next_round = 0.0
    next_browse = 0.0
    try:
        while not _stopping and (duration is None or time.monotonic() - started < duration):
            if not hosts and time.monotonic() >= next_browse:
                mdns.send(query(service, TYPE_PTR))
                next_browse = time.monotonic() + 1.0
            fresh = False
            for packet in mdns.receive(0.2):
                if len(packet) < 12:
                    continue
                if not packet[2] & 0x80:
                    asked = [n for n, _ in parse_questions(packet) if n in instances]
                    if asked:
                        mdns.send(response([record(n, TYPE_SRV, srv_data(*instances[n]), 120, True) for n in asked] +
                                           [address_record(instances[n][0], a, ttl) for n in asked for a in addresses]))
                    continue
                for name, rtype, _, offset, rdata in parse_records(packet):
                    if rtype == TYPE_SRV and name.lower().endswith(service) and len(rdata) > 6:
                        host, _ = read_name(packet, offset + 6)
                        instances[name] = (host, struct.unpack(">H", rdata[4:6])[0])
                        if host and host not in hosts:
                            hosts.add(host)
                            print("claiming %s" % host, flush=True)
                            fresh = True
                    elif rtype in (TYPE_A, TYPE_AAAA) and name in hosts and rdata not in ours:
                        fresh = True  # a genuine answer: overwrite it at once
            now = time.monotonic()
            if hosts and (fresh or now >= next_round):
                mdns.send(response([address_record(h, a, ttl) for h in sorted(hosts) for a in addresses]))
                next_round = now + interval
    finally:
        mdns.close()


def garbage_sigma2(port=5540, duration=None):
    """Answers every CASE Sigma1 it receives (on `port`, IPv4 and IPv6) with a
    Sigma2 that is well framed but whose body is garbage. Prints "listening"
    once bound and, when stopped, how many it answered. Runs until stopped."""
    stoppable()
    sock = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    sock.bind(("::", port))
    print("listening", flush=True)
    counter = random.randrange(1, 1 << 28)
    answered = 0
    started = time.monotonic()
    try:
        while not _stopping and (duration is None or time.monotonic() - started < duration):
            ready, _, _ = select.select([sock], [], [], 0.2)
            if not ready:
                continue
            data, peer = sock.recvfrom(2048)
            if len(data) < 8 or data[1:3] != b"\x00\x00":
                continue  # only unsecured messages (session id 0)
            flags = data[0]
            offset = 8
            source = None
            if flags & 0x04:
                source = data[offset:offset + 8]
                offset += 8
            if flags & 0x03 == 0x01:
                offset += 8
            if len(data) < offset + 6:
                continue
            exchange_flags, opcode = data[offset], data[offset + 1]
            exchange_id, protocol = struct.unpack("<HH", data[offset + 2:offset + 6])
            if protocol != 0 or opcode != 0x30 or not exchange_flags & 0x01:
                continue  # Sigma1 only
            message_counter = struct.unpack("<I", data[4:8])[0]
            counter += 1
            header = bytes([0x01 if source else 0x00]) + b"\x00\x00\x00" + struct.pack("<I", counter)
            if source:
                header += source
            # Acknowledges the Sigma1 and asks for an acknowledgement, like a real responder.
            payload_header = bytes([0x02 | 0x04, 0x31]) + struct.pack("<HH", exchange_id, 0) + struct.pack("<I", message_counter)
            body = bytes([0x15, 0x30, 0x01, 0x20]) + os.urandom(32) + bytes([0x25, 0x02, 0x34, 0x12, 0x18])
            sock.sendto(header + payload_header + body, peer)
            answered += 1
    finally:
        sock.close()
    return answered



# -- Commissionable twin (a device with another one's discriminator) ----------------

def twin_announcement(instance, discriminator, host, port, addresses, vendor=0xFFF1, product=0x8000):
    """One mDNS response announcing a commissionable instance with the given discriminator."""
    service = "_matterc._udp.local"
    full = "%s.%s" % (instance, service)
    host_name = "%s.local" % host
    records = [
        record(service, 12, encode_name(full), ttl=4500),
        record("_L%d._sub.%s" % (discriminator, service), 12, encode_name(full), ttl=4500),
        record("_S%d._sub.%s" % (discriminator >> 8, service), 12, encode_name(full), ttl=4500),
        record("_CM._sub.%s" % service, 12, encode_name(full), ttl=4500),
        record(full, 33, struct.pack("!HHH", 0, 0, port) + encode_name(host_name), ttl=120, flush=True),
        record(full, 16, txt_data(["D=%d" % discriminator, "CM=1", "VP=%d+%d" % (vendor, product)]), ttl=120, flush=True),
    ]
    for address in addresses:
        ip = ipaddress.ip_address(address)
        records.append(record(host_name, 28 if ip.version == 6 else 1, ip.packed, ttl=120, flush=True))
    header = struct.pack("!HHHHHH", 0, 0x8400, 0, len(records), 0, 0)
    return header + b"".join(records)


def announce_forever(packet, interface, interval=0.5):
    index = socket.if_nametoindex(interface)
    # From the mDNS port, as responders send.
    v4 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    v4.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    v4.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    # struct ip_mreqn: the interface by index, as the namespace has no multicast route.
    v4.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, struct.pack("=4s4si", bytes(4), bytes(4), index))
    v4.bind(("0.0.0.0", MDNS_PORT))
    v6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    v6.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_IF, index)
    v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_MULTICAST_HOPS, 255)
    v6.bind(("::", MDNS_PORT))
    while True:
        for sock, target in ((v4, (MDNS_V4, MDNS_PORT)), (v6, (MDNS_V6, MDNS_PORT, 0, index))):
            try:
                sock.sendto(packet, target)
            except OSError:
                pass
        time.sleep(interval)


# -- PASE -------------------------------------------------------------------------

def _parse_unsecured(data):
    """(message counter, source node id or None, exchange id, opcode, TLV payload) of an unsecured message."""
    flags = data[0]
    session_id, security = struct.unpack_from("<HB", data, 1)
    if session_id != 0:
        raise ValueError("secured")
    (counter,) = struct.unpack_from("<I", data, 4)
    offset = 8
    source = None
    if flags & 0x04:
        (source,) = struct.unpack_from("<Q", data, offset)
        offset += 8
    offset += {0: 0, 1: 8, 2: 2}.get(flags & 0x03, 0)
    exchange_flags, opcode, exchange_id, protocol = struct.unpack_from("<BBHH", data, offset)
    offset += 6
    if exchange_flags & 0x10:
        offset += 2  # vendor id
    if exchange_flags & 0x02:
        offset += 4  # acknowledged counter
    return counter, source, exchange_id, opcode, protocol, data[offset:]


def absurd_pbkdf_response(request_payload, counter, source, exchange_id, own_counter):
    """A PBKDFParamResponse echoing the request's random, with 1 iteration and a 4-byte salt."""
    marker = b"\x30\x01\x20"
    at = request_payload.find(marker)
    initiator_random = request_payload[at + 3:at + 35] if at >= 0 else bytes(32)
    tlv = (b"\x15" + b"\x30\x01\x20" + initiator_random + b"\x30\x02\x20" + os.urandom(32) + b"\x25\x03" + struct.pack("<H", 0x4242)
           + b"\x35\x04" + b"\x26\x01" + struct.pack("<I", 1) + b"\x30\x02\x04" + os.urandom(4) + b"\x18" + b"\x18")
    flags = 0x01 if source is not None else 0x00  # to the initiator's ephemeral node id
    header = struct.pack("<BHBI", flags, 0, 0, own_counter)
    if source is not None:
        header += struct.pack("<Q", source)
    # Responder (no I flag), acknowledging the request (A); opcode 0x21, secure channel protocol.
    payload = struct.pack("<BBHHI", 0x02, 0x21, exchange_id, 0, counter) + tlv
    return header + payload


def serve_pase(address, port, mode):
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_DGRAM)
    sock.bind((address, port))
    own_counter = int.from_bytes(os.urandom(3), "little")
    answered = set()
    while True:
        data, peer = sock.recvfrom(2048)
        try:
            counter, source, exchange_id, opcode, protocol, payload = _parse_unsecured(data)
        except (ValueError, struct.error):
            continue
        if protocol != 0 or opcode != 0x20 or (peer, exchange_id) in answered:
            continue
        answered.add((peer, exchange_id))
        print(json.dumps({"event": "pase-request", "from": peer[0]}), flush=True)
        if mode == "silent":
            continue
        own_counter += 1
        sock.sendto(absurd_pbkdf_response(payload, counter, source, exchange_id, own_counter), peer)


def run_twin(args):
    addresses = [a for a in args.address]
    packet = twin_announcement(args.instance, args.discriminator, args.host, args.port, addresses)
    for address in addresses:
        threading.Thread(target=serve_pase, args=(address, args.port, args.pase), daemon=True).start()
    print("ready", flush=True)
    announce_forever(packet, args.interface)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    f = sub.add_parser("flood", help="announce many fake commissionable instances")
    f.add_argument("--iface", required=True)
    f.add_argument("--instances", type=int, default=400)
    f.add_argument("--packets", type=int, default=20)
    f.add_argument("--ttl", type=int, default=4500)
    s = sub.add_parser("spoof", help="claim other addresses for operational hosts")
    s.add_argument("--iface", required=True)
    s.add_argument("--address", action="append", required=True)
    s.add_argument("--interval", type=float, default=1.5)
    g = sub.add_parser("garbage-sigma2", help="answer Sigma1 with a garbage Sigma2")
    g.add_argument("--port", type=int, default=5540)
    t = sub.add_parser("twin", help="a commissionable twin of another device")
    t.add_argument("--instance", required=True)
    t.add_argument("--discriminator", type=int, required=True)
    t.add_argument("--host", default="0000000000000000")
    t.add_argument("--port", type=int, default=5540)
    t.add_argument("--address", action="append", required=True)
    t.add_argument("--interface", default="eth0")
    t.add_argument("--pase", choices=["silent", "absurd"], default="silent")
    args = parser.parse_args(argv)
    if args.command == "flood":
        print("sent %d packets" % flood(args.iface, args.instances, args.packets, args.ttl), flush=True)
    elif args.command == "spoof":
        spoof(args.iface, args.address, args.interval)
    elif args.command == "garbage-sigma2":
        print("answered %d" % garbage_sigma2(args.port), flush=True)
    elif args.command == "twin":
        run_twin(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
