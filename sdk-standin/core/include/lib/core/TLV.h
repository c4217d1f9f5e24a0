// Matter TLV (tag-length-value) encoding: tags, types, reader and writer.
#pragma once

#include <lib/core/TLVReader.h>
#include <lib/core/TLVTags.h>
#include <lib/core/TLVTypes.h>
#include <lib/core/TLVWriter.h>
