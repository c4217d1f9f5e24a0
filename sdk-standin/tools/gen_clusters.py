#!/usr/bin/env python3
# Writes the cluster-object headers and the simulator's cluster schema from
# clusters.py. Run it after changing clusters.py and commit what it writes:
#     python3 sdk-standin/tools/gen_clusters.py
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from clusters import CLUSTERS  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADER_DIR = os.path.join(ROOT, 'app', 'include', 'app-common', 'zap-generated')
SIM_SRC = os.path.join(ROOT, 'sim', 'src', 'ClusterSchemas.cpp')
NOTE = '// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.\n'

SCALARS = {
    'bool': 'bool', 'uint8': 'uint8_t', 'uint16': 'uint16_t', 'uint32': 'uint32_t', 'uint64': 'uint64_t',
    'int8': 'int8_t', 'int16': 'int16_t', 'int32': 'int32_t', 'int64': 'int64_t', 'single': 'float',
    'double': 'double', 'enum8': 'uint8_t', 'enum16': 'uint16_t', 'bitmap8': 'uint8_t', 'bitmap16': 'uint16_t',
    'bitmap32': 'uint32_t', 'string': 'chip::CharSpan', 'octets': 'chip::ByteSpan', 'vendor_id': 'chip::VendorId',
    'fabric_idx': 'chip::FabricIndex', 'cluster_id': 'chip::ClusterId', 'endpoint_no': 'chip::EndpointId',
    'devtype_id': 'chip::DeviceTypeId', 'node_id': 'chip::NodeId', 'fabric_id': 'chip::FabricId', 'epoch_s': 'uint32_t',
}
KINDS = {
    'bool': 'kBool', 'uint8': 'kUInt8', 'uint16': 'kUInt16', 'uint32': 'kUInt32', 'uint64': 'kUInt64', 'int8': 'kInt8',
    'int16': 'kInt16', 'int32': 'kInt32', 'int64': 'kInt64', 'single': 'kSingle', 'double': 'kDouble', 'enum8': 'kUInt8',
    'enum16': 'kUInt16', 'bitmap8': 'kUInt8', 'bitmap16': 'kUInt16', 'bitmap32': 'kUInt32', 'string': 'kString',
    'octets': 'kOctets', 'vendor_id': 'kUInt16', 'fabric_idx': 'kUInt8', 'cluster_id': 'kUInt32', 'endpoint_no': 'kUInt16',
    'devtype_id': 'kUInt32', 'node_id': 'kUInt64', 'fabric_id': 'kUInt64', 'epoch_s': 'kUInt32',
}


def cpp_type(t, decodable):
    if t.startswith('list:'):
        inner = cpp_type(t[5:], decodable)
        return f'DataModel::DecodableList<{inner}>' if decodable else f'DataModel::List<const {inner}>'
    if t.startswith('struct:'):
        return f'Structs::{t[7:]}::{"DecodableType" if decodable else "Type"}'
    if ':' in t:
        return t.split(':', 1)[1]
    return SCALARS[t]


def field_type(f, decodable):
    t = cpp_type(f.type, decodable)
    if 'N' in f.flags:
        t = f'DataModel::Nullable<{t}>'
    if 'O' in f.flags:
        t = f'Optional<{t}>'
    return t


def members(fields, decodable, indent):
    return ''.join(f'{indent}{field_type(f, decodable)} {f.name}{{}};\n' for f in fields)


def encode_body(fields):
    if not fields:
        return 'return DataModel::EncodeStruct(aWriter, aTag);'
    args = ', '.join(f'DataModel::Field({f.tag}, {f.name})' for f in fields)
    return f'return DataModel::EncodeStruct(aWriter, aTag, {args});'


def decode_body(fields):
    if not fields:
        return 'return DataModel::DecodeStruct(aReader);'
    args = ', '.join(f'DataModel::FieldRef({f.tag}, {f.name})' for f in fields)
    return f'return DataModel::DecodeStruct(aReader, {args});'


def struct_pair(name, fields, extra_type='', extra_dec='', indent='    '):
    i2 = indent + '    '
    out = f'{indent}struct Type\n{indent}{{\n{extra_type}{members(fields, False, i2)}'
    out += f'{i2}CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const {{ {encode_body(fields)} }}\n{indent}}};\n'
    out += f'{indent}struct DecodableType\n{indent}{{\n{extra_dec}{members(fields, True, i2)}'
    out += f'{i2}CHIP_ERROR Decode(TLV::TLVReader & aReader) {{ {decode_body(fields)} }}\n{indent}}};\n'
    return out


def gen_cluster_header(c):
    o = [NOTE, '#pragma once\n\n#include <app-common/zap-generated/ClusterObjectsSupport.h>\n\n']
    o.append(f'namespace chip {{\nnamespace app {{\nnamespace Clusters {{\nnamespace {c.name} {{\n\n')
    o.append(f'inline constexpr ClusterId Id = 0x{c.id:04X};\ninline constexpr uint16_t kClusterRevision = {c.revision};\n\n')
    if c.features:
        o.append('enum class Feature : uint32_t\n{\n')
        o += [f'    k{n} = 0x{v:X},\n' for n, v in c.features]
        o.append('};\n\n')
    for e in c.enums:
        o.append(f'enum class {e.name} : {SCALARS[e.base]}\n{{\n')
        o += [f'    {n} = {v},\n' for n, v in e.values]
        o.append('};\n\n')
    if c.structs:
        o.append('namespace Structs {\n')
        for s in c.structs:
            o.append(f'namespace {s.name} {{\n')
            flag = f'    static constexpr bool kIsFabricScoped = {"true" if s.fabric_scoped else "false"};\n'
            o.append(struct_pair(s.name, s.fields, '    ' + flag.strip() + '\n', '    ' + flag.strip() + '\n', ''))
            o.append(f'}} // namespace {s.name}\n')
        o.append('} // namespace Structs\n\n')
    if c.attributes:
        o.append('namespace Attributes {\n')
        for a in c.attributes:
            t_enc = cpp_type(a.type, False)
            t_dec = cpp_type(a.type, True)
            if 'N' in a.flags:
                t_enc, t_dec = f'DataModel::Nullable<{t_enc}>', f'DataModel::Nullable<{t_dec}>'
            o.append(f'namespace {a.name} {{\ninline constexpr AttributeId Id = 0x{a.id:04X};\nstruct TypeInfo\n{{\n')
            o.append(f'    using Type             = {t_enc};\n    using DecodableType    = {t_dec};\n')
            o.append('    using DecodableArgType = const DecodableType &;\n')
            o.append(f'    static constexpr ClusterId GetClusterId() {{ return Clusters::{c.name}::Id; }}\n')
            o.append('    static constexpr AttributeId GetAttributeId() { return Id; }\n')
            o.append(f'    static constexpr bool MustUseTimedWrite() {{ return {"true" if "T" in a.flags else "false"}; }}\n')
            o.append(f'}};\n}} // namespace {a.name}\n')
        o.append('} // namespace Attributes\n\n')
    if c.commands or c.responses:
        o.append('namespace Commands {\n')
        for r in c.responses:
            ids = (f'    static constexpr CommandId GetCommandId() {{ return Id; }}\n'
                   f'    static constexpr ClusterId GetClusterId() {{ return Clusters::{c.name}::Id; }}\n')
            o.append(f'namespace {r.name} {{\ninline constexpr CommandId Id = 0x{r.id:02X};\n')
            o.append(struct_pair(r.name, r.fields, ids, ids, ''))
            o.append(f'}} // namespace {r.name}\n')
        for m in c.commands:
            resp = f'Commands::{m.response}::DecodableType' if m.response else 'DataModel::NullObjectType'
            ids = (f'    static constexpr CommandId GetCommandId() {{ return Id; }}\n'
                   f'    static constexpr ClusterId GetClusterId() {{ return Clusters::{c.name}::Id; }}\n'
                   f'    static constexpr bool MustUseTimedInvoke() {{ return {"true" if m.timed else "false"}; }}\n')
            o.append(f'namespace {m.name} {{\ninline constexpr CommandId Id = 0x{m.id:02X};\n')
            o.append(struct_pair(m.name, m.fields, ids + f'    using ResponseType = {resp};\n', ids, ''))
            o.append(f'}} // namespace {m.name}\n')
        o.append('} // namespace Commands\n\n')
    if c.events:
        o.append('namespace Events {\n')
        for e in c.events:
            ids = (f'    static constexpr EventId GetEventId() {{ return Id; }}\n'
                   f'    static constexpr ClusterId GetClusterId() {{ return Clusters::{c.name}::Id; }}\n'
                   f'    static constexpr PriorityLevel GetPriorityLevel() {{ return PriorityLevel::{e.priority}; }}\n')
            o.append(f'namespace {e.name} {{\ninline constexpr EventId Id = 0x{e.id:02X};\n')
            o.append(struct_pair(e.name, e.fields, ids, ids, ''))
            o.append(f'}} // namespace {e.name}\n')
        o.append('} // namespace Events\n\n')
    o.append(f'}} // namespace {c.name}\n}} // namespace Clusters\n}} // namespace app\n}} // namespace chip\n')
    return ''.join(o)


class SchemaWriter:
    def __init__(self):
        self.out = []
        self.count = 0

    def type_ref(self, t, prefix):
        """A TypeRef initializer; named helpers are emitted for lists and structures."""
        if t.startswith('list:'):
            inner = self.type_ref(t[5:], prefix + '_e')
            name = f'kType_{prefix}'
            self.out.append(f'constexpr TypeRef {name}_element = {inner};\n')
            return f'TypeRef{{ ValueKind::kList, nullptr, &{name}_element }}'
        if t.startswith('struct:'):
            return f'TypeRef{{ ValueKind::kStruct, &kStruct_{self.cur}_{t[7:]}, nullptr }}'
        base = t.split(':', 1)[0]
        return f'TypeRef{{ ValueKind::{KINDS[base]}, nullptr, nullptr }}'

    def fields(self, fields, name):
        refs = [self.type_ref(f.type, f'{name}_{f.name}') for f in fields]
        if not fields:
            return 'nullptr', 0
        rows = ''.join(f'    {{ "{f.name}", {f.tag}, {r}, {"true" if "N" in f.flags else "false"}, '
                       f'{"true" if "O" in f.flags else "false"} }},\n' for f, r in zip(fields, refs))
        self.out.append(f'constexpr FieldDef kFields_{name}[] = {{\n{rows}}};\n')
        return f'kFields_{name}', len(fields)

    def cluster(self, c):
        self.cur = c.name
        for s in c.structs:
            arr, n = self.fields(s.fields, f'{c.name}_{s.name}')
            self.out.append(f'constexpr StructDef kStruct_{c.name}_{s.name} = {{ "{s.name}", {arr}, {n}, '
                            f'{"true" if s.fabric_scoped else "false"} }};\n')
        attrs = []
        for a in c.attributes:
            r = self.type_ref(a.type, f'{c.name}_{a.name}')
            attrs.append(f'    {{ "{a.name}", 0x{a.id:04X}, {r}, {"true" if "N" in a.flags else "false"}, '
                         f'{"true" if "W" in a.flags else "false"}, {"true" if "F" in a.flags else "false"} }},\n')
        self.out.append(f'constexpr AttributeDef kAttributes_{c.name}[] = {{\n{"".join(attrs)}}};\n')
        resp_ids = {r.name: r.id for r in c.responses}
        cmds = []
        for m in c.commands + c.responses:
            arr, n = self.fields(m.fields, f'{c.name}_cmd_{m.name}')
            timed = 'true' if getattr(m, 'timed', False) else 'false'
            response = getattr(m, 'response', None)
            is_resp = m in c.responses
            cmds.append(f'    {{ "{m.name}", 0x{m.id:02X}, {timed}, {"true" if is_resp else "false"}, '
                        f'{"true" if response else "false"}, 0x{resp_ids.get(response, 0):02X}, {arr}, {n} }},\n')
        if cmds:
            self.out.append(f'constexpr CommandDef kCommands_{c.name}[] = {{\n{"".join(cmds)}}};\n')
        evs = []
        for e in c.events:
            arr, n = self.fields(e.fields, f'{c.name}_ev_{e.name}')
            prio = {'Debug': 0, 'Info': 1, 'Critical': 2}[e.priority]
            evs.append(f'    {{ "{e.name}", 0x{e.id:02X}, {prio}, {arr}, {n} }},\n')
        if evs:
            self.out.append(f'constexpr EventDef kEvents_{c.name}[] = {{\n{"".join(evs)}}};\n')
        if c.features:
            rows = ''.join(f'    {{ "{n}", 0x{v:X} }},\n' for n, v in c.features)
            self.out.append(f'constexpr FeatureDef kFeatures_{c.name}[] = {{\n{rows}}};\n')
        self.out.append('\n')

    def render(self):
        for c in CLUSTERS:
            self.cluster(c)
        rows = []
        for c in CLUSTERS:
            cm = f'kCommands_{c.name}, std::size(kCommands_{c.name})' if (c.commands or c.responses) else 'nullptr, 0'
            ev = f'kEvents_{c.name}, std::size(kEvents_{c.name})' if c.events else 'nullptr, 0'
            fe = f'kFeatures_{c.name}, std::size(kFeatures_{c.name})' if c.features else 'nullptr, 0'
            rows.append(f'    {{ "{c.name}", 0x{c.id:04X}, {c.revision}, kAttributes_{c.name}, std::size(kAttributes_{c.name}), '
                        f'{cm}, {ev}, {fe} }},\n')
        body = ''.join(self.out)
        return (NOTE + '#include <sim/ClusterSchema.h>\n\n#include <iterator>\n\nnamespace chip {\nnamespace sim {\nnamespace {\n\n'
                + body + 'constexpr ClusterDef kClusters[] = {\n' + ''.join(rows) + '};\n\n} // namespace\n\n'
                'Span<const ClusterDef> AllClusterDefs()\n{\n    return Span<const ClusterDef>(kClusters, std::size(kClusters));\n}\n\n'
                '} // namespace sim\n} // namespace chip\n')


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    old = open(path).read() if os.path.exists(path) else None
    if old != text:
        with open(path, 'w') as f:
            f.write(text)


def main():
    for c in CLUSTERS:
        write(os.path.join(HEADER_DIR, 'clusters', f'{c.name}.h'), gen_cluster_header(c))
    umbrella = NOTE + '// Every cluster\'s ids, enumerations, structures, attributes, commands and events.\n#pragma once\n\n'
    umbrella += ''.join(f'#include <app-common/zap-generated/clusters/{c.name}.h>\n' for c in CLUSTERS)
    write(os.path.join(HEADER_DIR, 'cluster-objects.h'), umbrella)
    for name in ('Clusters', 'Attributes', 'Commands', 'Events'):
        write(os.path.join(HEADER_DIR, 'ids', f'{name}.h'),
              NOTE + '#pragma once\n\n#include <app-common/zap-generated/cluster-objects.h>\n')
    write(os.path.join(HEADER_DIR, 'cluster-enums.h'), NOTE + '#pragma once\n\n#include <app-common/zap-generated/cluster-objects.h>\n')
    write(SIM_SRC, SchemaWriter().render())


if __name__ == '__main__':
    main()
