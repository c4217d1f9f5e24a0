// DataModel::DecodableList<T>: a list as received, decoded one element at a
// time while it is walked. It views the report's bytes: it is valid only while
// the report that carried it is being handled.
//
//     auto it = list.begin();
//     while (it.Next()) { use(it.GetValue()); }
//     if (it.GetStatus() != CHIP_NO_ERROR) { /* the list ended early */ }
#pragma once

#include <app/data-model/Decode.h>
#include <lib/core/TLV.h>

namespace chip {
namespace app {
namespace DataModel {

template <typename T>
class DecodableList
{
public:
    DecodableList() = default;

    // Takes the reader, standing on an array or list element.
    CHIP_ERROR Decode(TLV::TLVReader & reader)
    {
        VerifyOrReturnError(reader.GetType() == TLV::kTLVType_Array || reader.GetType() == TLV::kTLVType_List,
                            CHIP_ERROR_WRONG_TLV_TYPE);
        mReader.Init(reader);
        mHasReader = true;
        return CHIP_NO_ERROR;
    }

    class Iterator
    {
    public:
        // Moves to the next element and decodes it; false at the end of the list
        // or at the first element that fails to decode (see GetStatus).
        bool Next()
        {
            if (mStatus != CHIP_NO_ERROR || mDone)
                return false;
            if (!mEntered)
            {
                mEntered = true;
                TLV::TLVType outer;
                mStatus = mReader.EnterContainer(outer);
                if (mStatus != CHIP_NO_ERROR)
                    return false;
            }
            CHIP_ERROR err = mReader.Next();
            if (err == CHIP_ERROR_END_OF_TLV)
            {
                mDone = true;
                return false;
            }
            if (err != CHIP_NO_ERROR)
            {
                mStatus = err;
                return false;
            }
            mValue  = T{};
            mStatus = DataModel::Decode(mReader, mValue);
            return mStatus == CHIP_NO_ERROR;
        }
        const T & GetValue() const { return mValue; }
        // CHIP_NO_ERROR once the walk reached the end of the list normally.
        CHIP_ERROR GetStatus() const { return mStatus; }

    private:
        friend class DecodableList;
        Iterator(const TLV::TLVReader & reader, bool hasReader) : mReader(reader)
        {
            if (!hasReader)
                mDone = true;
        }
        TLV::TLVReader mReader;
        T mValue{};
        CHIP_ERROR mStatus = CHIP_NO_ERROR;
        bool mEntered      = false;
        bool mDone         = false;
    };

    Iterator begin() const { return Iterator(mReader, mHasReader); }

    // Number of elements, without decoding them.
    CHIP_ERROR ComputeSize(size_t * size) const
    {
        if (!mHasReader)
        {
            *size = 0;
            return CHIP_NO_ERROR;
        }
        TLV::TLVReader reader(mReader);
        TLV::TLVType outer;
        ReturnErrorOnFailure(reader.EnterContainer(outer));
        return reader.CountRemainingInContainer(size);
    }

private:
    TLV::TLVReader mReader;
    bool mHasReader = false;
};

} // namespace DataModel
} // namespace app
} // namespace chip
