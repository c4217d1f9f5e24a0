// The node's own data model as the interaction model serves it to peers. A
// controller without server interactions never consults it.
#pragma once

namespace chip {
namespace app {
namespace DataModel {

class Provider
{
public:
    virtual ~Provider() = default;
};

} // namespace DataModel
} // namespace app
} // namespace chip
