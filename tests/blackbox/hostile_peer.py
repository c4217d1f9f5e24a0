"""A misbehaving neighbour on a test LAN, run inside a network namespace the
test made (python3 hostile_peer.py <behaviour> ...). Every behaviour talks
only to the link it is on.

Commissionable twin (`twin`): announces itself over mDNS as a commissionable
Matter device with another device's discriminator (instance, sub-types, SRV,
TXT with D and CM=1, AAAA/A), every half second, so that a commissioner
browsing for that discriminator finds it beside the real device. Its PASE
port then either stays silent (`--pase silent`) or answers each
PBKDFParamRequest with PBKDF parameters out of bounds (`--pase absurd`:
1 iteration, a 4-byte salt).
"""

import argparse
import ipaddress
import json
import os
import socket
import struct
import sys
import threading
import time

MDNS_PORT = 5353
MDNS_V4 = "224.0.0.251"
MDNS_V6 = "ff02::fb"


# -- DNS records ------------------------------------------------------------------

def _name(text):
    out = b""
    for label in text.rstrip(".").split("."):
        raw = label.encode()
        out += bytes([len(raw)]) + raw
    return out + b"\x00"


def _record(name, rtype, rdata, ttl=120, flush=False):
    rclass = 0x8001 if flush else 0x0001
    return _name(name) + struct.pack("!HHIH", rtype, rclass, ttl, len(rdata)) + rdata


def _txt(entries):
    return b"".join(bytes([len(e)]) + e for e in (x.encode() for x in entries))


def twin_announcement(instance, discriminator, host, port, addresses, vendor=0xFFF1, product=0x8000):
    """One mDNS response announcing a commissionable instance with the given discriminator."""
    service = "_matterc._udp.local"
    full = "%s.%s" % (instance, service)
    host_name = "%s.local" % host
    records = [
        _record(service, 12, _name(full), ttl=4500),
        _record("_L%d._sub.%s" % (discriminator, service), 12, _name(full), ttl=4500),
        _record("_S%d._sub.%s" % (discriminator >> 8, service), 12, _name(full), ttl=4500),
        _record("_CM._sub.%s" % service, 12, _name(full), ttl=4500),
        _record(full, 33, struct.pack("!HHH", 0, 0, port) + _name(host_name), flush=True),
        _record(full, 16, _txt(["D=%d" % discriminator, "CM=1", "VP=%d+%d" % (vendor, product)]), flush=True),
    ]
    for address in addresses:
        ip = ipaddress.ip_address(address)
        records.append(_record(host_name, 28 if ip.version == 6 else 1, ip.packed, flush=True))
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


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    sub = parser.add_subparsers(dest="behaviour", required=True)
    twin = sub.add_parser("twin", help="a commissionable twin of another device")
    twin.add_argument("--instance", required=True)
    twin.add_argument("--discriminator", type=int, required=True)
    twin.add_argument("--host", default="0000000000000000")
    twin.add_argument("--port", type=int, default=5540)
    twin.add_argument("--address", action="append", required=True)
    twin.add_argument("--interface", default="eth0")
    twin.add_argument("--pase", choices=["silent", "absurd"], default="silent")
    args = parser.parse_args(argv)
    if args.behaviour == "twin":
        run_twin(args)


if __name__ == "__main__":
    main(sys.argv[1:])
