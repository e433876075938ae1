#include "analysis/StemLeadPass.h"
#include "analysis/ParallelTasks.h"
#include "analysis/StemLengthClaims.h"
#include "analysis/StemOnsetLevels.h"
#include "platform/FileOperations.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace tanvo::analysis
{
namespace
{
/** How far the decoder has come: the frames below decodedUpTo are final. The passes that follow
    it wait here for more. */
class DecodedFrames
{
public:
    void publish (juce::int64 upTo)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            frames = upTo;
        }

        moved.notify_all();
    }

    /** No more frames come: the decoder has finished or stopped. */
    void finish()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            finished = true;
        }

        moved.notify_all();
    }

    bool hasFinished()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return finished;
    }

    /** Waits for frames beyond have; returns the frames decoded, have itself once no more come. */
    juce::int64 waitBeyond (juce::int64 have)
    {
        std::unique_lock<std::mutex> guard (lock);
        moved.wait (guard, [&] { return frames > have || finished; });
        return frames;
    }

private:
    std::mutex lock;
    std::condition_variable moved;
    juce::int64 frames = 0;
    bool finished = false;
};

/** Finishes the decoded frames however the decoder leaves, so that no follower waits for ever. */
struct FinishOnExit
{
    DecodedFrames& frames;
    ~FinishOnExit() { frames.finish(); }
};

/** Hands every decoded block to part, in the blocks the decoder wrote them in. */
void followDecoder (DecodedFrames& decoded, float* const* lead, int channels, int blockFrames, const StemBlockPass& part)
{
    juce::AudioBuffer<float> block;
    juce::int64 done = 0;

    for (auto upTo = decoded.waitBeyond (done); upTo > done; upTo = decoded.waitBeyond (done))
    {
        for (; done < upTo; done += blockFrames)
        {
            const auto count = (int) juce::jmin ((juce::int64) blockFrames, upTo - done);
            block.setDataToReferTo (lead, channels, (int) done, count);
            part (block, count, done);
        }
    }
}

/** Whether a lead whose end is not known yet is better not kept: judged as it is read, from the
    frames it gave for the bytes of its file read so far. Keeping it costs memory up to the most
    the pass keeps, all of it lost when the lead turns out longer; not keeping it costs reads of
    its hits' stretches later. So how sure the judgement must be before the lead is let go
    follows what its file claims: roughly, where the file claims more than the memory; where it
    claims nothing (a recorder that streamed it), once its bytes say it is longer than the
    memory; where the file claims it fits, only once its bytes say it is far longer. A file's
    claim alone never decides (a damaged header may claim hours for a minute of audio), and a
    guess that is wrong either way changes what the analysis costs, never what it finds. */
class KeepingJudgement
{
public:
    KeepingJudgement (const Stem& lead, juce::int64 mostFrames)
        : most (mostFrames),
          fileBytes (lead.source != nullptr ? (double) lead.source->size() : 0.0),
          claim (lead.lengthKnown() || lead.source == nullptr ? -1 : claimedStemFrames (*lead.source))
    {
    }

    bool tooLong (const Stem& lead, juce::int64 framesRead) const
    {
        if (lead.lengthKnown() || framesRead <= 0)
            return false;

        const auto fraction = lead.reader->fractionRead (framesRead);

        if (! (fraction > 0.0))
            return false;

        const auto bytesRead = fraction * fileBytes;
        const auto expected = (double) framesRead / fraction;
        const auto readEnough = [&] (double bytes, double share) { return bytesRead >= juce::jmin (bytes, share * fileBytes); };

        if (claim > most)
            return readEnough (256.0 * 1024.0, 1.0 / 16.0) && expected > 0.5 * (double) most;

        if (claim < 0)
            return readEnough (1024.0 * 1024.0, 1.0 / 32.0) && expected > (double) most;

        return readEnough (8.0 * 1024.0 * 1024.0, 1.0 / 8.0) && expected > 2.0 * (double) most;
    }

private:
    const juce::int64 most;
    const double fileBytes;
    const juce::int64 claim; // -1: none
};
} // namespace

void scanKeptLead (StemSet& stems, const FloorScanRequest& request, int blockFrames, StemFloors& out, std::atomic<float>& done)
{
    auto& lead = stems.lead();
    auto& audio = lead.decoded.audio();
    auto* const* channels = audio.getArrayOfWritePointers();   // taken here: asking for them marks the buffer
    const auto held = (juce::int64) audio.getNumSamples();
    const auto leadChannels = stems.leadChannels();
    const KeepingJudgement judgement (lead, held);
    NoiseFloorMeter meter (stems.rate, lead.channels);
    DecodedFrames decoded;
    juce::int64 decodedTo = 0;
    const auto mostAhead = (juce::int64) blockFrames * 16; // the furthest the mapping goes ahead of the decoder
    std::atomic<juce::int64> usable { lead.decoded.usableFrames() };
    bool letGo = false;   // the lead is not kept: it goes on past the memory, or is judged to

    // The floor's windows take every sample's magnitude: their largest is the lead's peak.
    const StemBlockPass floorAndPeak = [&] (const juce::AudioBuffer<float>& block, int count, juce::int64) {
        if (! request.manualFloors)
            meter.addBlock (block, count);
        else
            for (int c = 0; c < leadChannels; ++c)
                out.leadPeak = juce::jmax (out.leadPeak, block.getMagnitude (c, 0, count));
    };

    // The parts that follow the decoder, each on its own thread where there are enough.
    std::vector<StemBlockPass> parts { floorAndPeak };

    if (out.overview != nullptr)
        parts.push_back ([&] (const juce::AudioBuffer<float>& block, int count, juce::int64 position) { out.overview->addBlock (block, count, position); });

    if (out.onsetLevels != nullptr)
        parts.push_back ([&] (const juce::AudioBuffer<float>& block, int count, juce::int64 position) { out.onsetLevels->addBlock (block, count, position); });

    auto decode = [&]
    {
        const FinishOnExit finishing { decoded };
        juce::AudioBuffer<float> block;

        // Memory for a lead whose length is not known is taken as its frames come, a few blocks
        // ahead of the decoder: further than the mapping reaches, so that the mapping is never
        // held back by it, and the decoder never clears fresh pages itself.
        const auto growth = (juce::int64) blockFrames * 32;

        for (auto count = lead.nextBlockFrames (0, blockFrames); count > 0 && decodedTo < held;
             count = lead.nextBlockFrames (decodedTo, blockFrames))
        {
            count = (int) juce::jmin ((juce::int64) count, held - decodedTo);

            if (decodedTo + count + mostAhead > usable.load() && usable.load() < held)
            {
                // Memory the system refuses: the lead is read on without keeping it.
                if (! lead.decoded.growTo ((int) juce::jmin (held, decodedTo + growth)) && decodedTo + count > usable.load())
                {
                    letGo = true;
                    return;
                }

                usable = lead.decoded.usableFrames();
            }

            block.setDataToReferTo (channels, lead.channels, (int) decodedTo, count);
            const auto got = readStemInOrder (lead, block, decodedTo, count);

            // A read that fails ends the pass there, and the import with it.
            if (got < 0)
            {
                out.leadReadFailed = true;
                return;
            }

            decodedTo += got;
            decoded.publish (decodedTo);
            done = (float) lead.reader->fractionRead (decodedTo);

            if (got < count)
                break;

            if (decodedTo < held && judgement.tooLong (lead, decodedTo))
            {
                letGo = true;
                return;
            }
        }

        // The memory is full: the lead ends here only if its decoder stops here too. (The frame
        // read to see is the decoder's next one, read again from it below.)
        if (! lead.lengthKnown())
        {
            juce::AudioBuffer<float> next (lead.channels, 1);
            const auto got = readStemInOrder (lead, next, decodedTo, 1);
            out.leadReadFailed = got < 0;
            letGo = got > 0;
        }
    };

    // The system clears fresh memory as it maps it: done ahead of the decoder, on a thread of its
    // own, but never far ahead (the memory may be far more than the lead turns out to hold, or
    // the lead be let go after its first blocks: no further ahead than it has come), and only in
    // memory already taken for the lead.
    auto mapAhead = [&] {
        juce::int64 decodedUpTo = 0;

        for (juce::int64 position = 0; position < held && ! decoded.hasFinished(); position += blockFrames)
        {
            while (position >= juce::jmin (decodedUpTo + juce::jlimit ((juce::int64) blockFrames, mostAhead, decodedUpTo), usable.load()))
            {
                const auto now = decoded.waitBeyond (decodedUpTo);

                if (now == decodedUpTo)
                    return;

                decodedUpTo = now;
            }

            lead.decoded.mapFrames ((int) position, (int) juce::jmin ((juce::int64) blockFrames, usable.load() - position));
        }
    };

    // The tasks are taken in turn by as many threads as there are processors, maybe one: the
    // decoder first, since the others wait for it, and the mapping last, which only helps while
    // the decoder still runs.
    const auto tasks = 2 + (int) parts.size();

    runParallelTasks (tasks, [&] (int task)
    {
        if (task == 0)
            decode();
        else if (task == tasks - 1)
            mapAhead();
        else
            followDecoder (decoded, channels, lead.channels, blockFrames, parts[(size_t) task - 1]);
    },
    {});

    if (! out.leadReadFailed && ! letGo)
    {
        lead.decoded.keepFirstFrames ((int) lead.length);
        lead.whole = true;
    }

    // A lead longer than the memory (its file did not say how long it is), or judged to be, is
    // not kept: its memory goes back at once, and the pass goes on block by block from where the
    // decoder is; the passes after it read the file.
    if (letGo)
    {
        lead.decoded.release();

        const auto measure = [&] (const juce::AudioBuffer<float>& block, int count, juce::int64 position) {
            for (const auto& part : parts)
                part (block, count, position);
        };

        if (! readRestInOrder (lead, decodedTo, blockFrames, measure, done))
            out.leadReadFailed = true;
    }

    if (! request.manualFloors)
    {
        out.leadPeak = meter.largestMagnitude();
        out.floors[0] = meter.finish();
    }
}
} // namespace tanvo::analysis
