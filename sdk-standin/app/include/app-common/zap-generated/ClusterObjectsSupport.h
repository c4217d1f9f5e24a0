// What every cluster-object header needs: the data-model types and the
// encoding of structures and command fields.
#pragma once

#include <app/EventHeader.h>
#include <app/data-model/DecodableList.h>
#include <app/data-model/Decode.h>
#include <app/data-model/Encode.h>
#include <app/data-model/List.h>
#include <app/data-model/NullObject.h>
#include <app/data-model/Nullable.h>
#include <app/data-model/StructFields.h>
#include <lib/core/DataModelTypes.h>
#include <lib/core/Optional.h>
#include <lib/core/TLV.h>
#include <lib/support/Span.h>

#include <cstdint>
