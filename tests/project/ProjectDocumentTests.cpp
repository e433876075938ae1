/*
 * Checks how a project is stored and read back, from single encoded blocks up to whole sessions.
 * The first tests call the tanvo::project functions directly: block decoding, member paths inside
 * a folder and the MIDI settings element. The later ones drive a Processor, which restores
 * instrument elements and reports through a callback, or imports stems and is saved and compared
 * with a second Processor that opened the file. In the session tests the stems have to be written
 * before the import, and the import finished before the save.
 */
#include <gtest/gtest.h>

#include "ProjectSessionSupport.h"
#include "project/ProjectDocument.h"
#include "../analysis/StemsFixture.h"

using namespace tanvo::test;
using tanvo::project::decodeBase64Block;

TEST (ProjectDocument, EncodedBlocksAreDecodedOnlyInTheirExactForm)
{
    juce::Random random (3);

    // Three bytes fill 4 characters exactly, so the small sizes cover both full and partly filled
    // groups. Size 0 must decode to an empty block, and 40960 equals the limit passed below, so
    // the limit itself is still accepted.
    for (size_t size : { 0u, 1u, 2u, 3u, 4u, 5u, 255u, 40960u })
    {
        juce::MemoryBlock block (size);

        for (size_t i = 0; i < size; ++i)
            block[i] = (char) random.nextInt (256);

        juce::MemoryBlock decoded;
        ASSERT_TRUE (decodeBase64Block (block.toBase64Encoding(), decoded, 40960)) << size;
        EXPECT_EQ (decoded, block) << size;
    }

    const auto three = juce::MemoryBlock ("abc", 3).toBase64Encoding(); // "3." + 4 characters
    // Accepted text is a size, a point and exactly the characters that size needs. For 3 bytes
    // that is 4, so 3 or 5 characters are refused, as are a sign, a blank or a leading zero around
    // the size. The slash and the blank are outside the alphabet, and the last text does have 4
    // characters, but one of them is not ASCII.
    const char* refused[] = { "", ".", "3", "3.", "-1.", "+3.AAAA", " 3.AAAA", "03.AAAA", "3 .AAAA", "2000000000.",
                              "99999999999999999999.", "3.AAA", "3.AAAAA", "3.AA/A", "3.AA A", "3.AAA\xc3\xa9" };

    for (auto* text : refused)
    {
        // The block starts with one byte, so the size check below shows that a refusal empties the
        // output and leaves no old data in it.
        juce::MemoryBlock out ("x", 1);
        EXPECT_FALSE (decodeBase64Block (juce::String::fromUTF8 (text), out, 1u << 30)) << text;
        EXPECT_EQ (out.getSize(), 0u) << text;
    }

    juce::MemoryBlock out;
    EXPECT_TRUE (decodeBase64Block (three, out, 3));
    EXPECT_FALSE (decodeBase64Block (three, out, 2)); // larger than the caller allows
}

TEST (ProjectDocument, EncodedBlocksDecodeAsJuceDecodesThem)
{
    // Any characters of the alphabet, so that the last one's spare bits are set too, which no
    // encoder writes; the bytes must be JUCE's own decoding of the text.
    const juce::String alphabet (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");
    juce::Random random (11);

    for (int size : { 1, 2, 3, 4, 5, 6, 7, 64, 1001 })
    {
        for (int round = 0; round < 20; ++round)
        {
            juce::String text (size);
            text << ".";

            // A character carries 6 bits, so the count is the bits divided by 6, rounded up: 1
            // byte gives (8 + 5) / 6 = 2 characters with 4 spare bits, 3 bytes give 29 / 6 = 4
            // with none.
            for (int i = 0; i < (size * 8 + 5) / 6; ++i)
                text << alphabet[random.nextInt (alphabet.length())];

            juce::MemoryBlock expected, decoded;
            ASSERT_TRUE (expected.fromBase64Encoding (text));
            ASSERT_TRUE (decodeBase64Block (text, decoded, 4096)) << text;
            ASSERT_EQ (decoded, expected) << text;
        }
    }
}

TEST (ProjectDocument, ResolvedMemberPathsStayInsideTheFolder)
{
    Scratch scratch;
    scratch.file ("media").createDirectory();
    scratch.file ("media/0.wav").replaceWithText ("x");
    scratch.file ("media/sub").createDirectory();
    const auto outside = scratch.folder.getSiblingFile ("outside-" + juce::String (juce::Random::getSystemRandom().nextInt()));
    outside.replaceWithText ("y");
    scratch.file ("media/link.wav").createSymbolicLink (outside, true);

    EXPECT_EQ (tanvo::project::resolveMemberInside (scratch.folder, "media/0.wav"), scratch.file ("media/0.wav"));

    // An empty File means refused. "media/../media/0.wav" would lead back to the existing file,
    // yet it is refused for the form of its path. The link has its name inside the folder but its
    // target outside.
    for (auto* path : { "", "/media/0.wav", "../" , "media/../media/0.wav", "media\\0.wav", "C:media/0.wav",
                        "media/sub", "media/1.wav", "media/link.wav" })
        EXPECT_EQ (tanvo::project::resolveMemberInside (scratch.folder, path), juce::File()) << path;

    EXPECT_EQ (tanvo::project::resolveMemberInside (scratch.folder, "../" + outside.getFileName()), juce::File());
    // The file lies beside the scratch folder, not in it, so the test removes it itself. The
    // checks above are EXPECTs, which let control get here even after a failure.
    outside.deleteFile();
}

TEST (ProjectDocument, MidiSettingsKeysAndMissingValues)
{
    tanvo::MidiSamplingSettings settings;
    settings.midiNotes[11] = 99;
    settings.velocityPoints[0] = 17;
    settings.autoPreRun = false;
    settings.renderMode = 2;

    juce::XmlElement element ("MIDI");
    // The last argument picks the direction: false writes the settings into the element, true
    // fills them from it.
    tanvo::project::serializeMidiSamplingSettingsXml (element, settings, false);

    juce::StringArray names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.add (element.getAttributeName (i));

    // The sum follows the key order and gives 37 names. midiNotes_11 is at 1 + 11 = 12 and
    // velocityPoints_0 at 1 + 12 + 5 + 1 = 19, so a key added or moved in the serializer changes
    // these numbers too.
    EXPECT_EQ (names.size(), 1 + 12 + 5 + 1 + 12 + 3 + 2 + 1);
    EXPECT_EQ (names[0], "midiNote");
    EXPECT_EQ (names[12], "midiNotes_11");
    EXPECT_EQ (names[13], "midiNoteCount");
    EXPECT_EQ (names[18], "customVelocityMap");
    EXPECT_EQ (names[19], "velocityPoints_0");
    EXPECT_EQ (names[names.size() - 1], "renderMode");

    tanvo::MidiSamplingSettings read;
    tanvo::project::serializeMidiSamplingSettingsXml (element, read, true);
    EXPECT_EQ (read.midiNotes, settings.midiNotes);
    EXPECT_EQ (read.velocityPoints, settings.velocityPoints);
    EXPECT_EQ (read.autoPreRun, false);
    EXPECT_EQ (read.renderMode, 2);
    EXPECT_EQ (read.triggerIntervalMs, settings.triggerIntervalMs);

    // Missing keys read as 0 or false, and nothing is clamped here.
    juce::XmlElement sparse ("MIDI");
    sparse.setAttribute ("midiChannel", 40);
    // The object still holds the values of the first read, so a missing key has to overwrite its
    // field, not skip it.
    tanvo::project::serializeMidiSamplingSettingsXml (sparse, read, true);
    EXPECT_EQ (read.midiChannel, 40);
    EXPECT_EQ (read.midiNote, 0);
    EXPECT_FALSE (read.monitor);
}

//==============================================================================
TEST (ProjectDocument, InstrumentElementWithoutAnInstrument)
{
    Processor p;
    auto element = p.createInstrumentStateXml();
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getTagName(), "INSTRUMENT");
    EXPECT_EQ (element->getNumAttributes(), 0);
    EXPECT_EQ (element->getNumChildElements(), 0);

    p.routeBus[3] = 2;
    int calls = 0;
    juce::String message = "unset";
    // An empty element is a valid state, not an error: one call with an empty message. The count
    // is checked straight after the return, so the callback has to run before the restore ends.
    p.restoreInstrumentStateXml (*element, [&] (const juce::String& m) { ++calls; message = m; });
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (message.isEmpty());
    EXPECT_EQ (p.routeBus[3], -1); // unloaded and unrouted
}

TEST (ProjectDocument, InstrumentNotInstalledOrStateUnreadable)
{
    Processor p;

    juce::XmlElement missing ("INSTRUMENT");
    missing.setAttribute ("identifier", "VST3-Drum Thing-1a2b-3c4d");
    missing.setAttribute ("name", "Drum Thing");
    // This state is well formed, so the message below can only be about the absent plug-in.
    missing.setAttribute ("state", juce::MemoryBlock ("state", 5).toBase64Encoding());
    auto* plugin = missing.createNewChildElement ("PLUGIN");
    plugin->setAttribute ("name", "Drum Thing");
    plugin->setAttribute ("uniqueId", "1a2b");

    int calls = 0;
    juce::String message;
    p.restoreInstrumentStateXml (missing, [&] (const juce::String& m) { ++calls; message = m; });
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (message, "Instrument unavailable: Drum Thing. Recorded audio is available; instrument state is retained in the project.");
    EXPECT_FALSE (p.getInstrumentHost().isInstrumentLoaded());

    // A damaged state never reaches a plug-in: it is reported, whatever its size claims.
    for (auto* state : { "2000000000.", "-1.", "5.AAA", "garbage", "40960." })
    {
        // The copy still names the absent plug-in, yet the report is about the state, so an
        // unreadable state takes precedence. "5.AAA" is too short, because 5 bytes need (40 + 5) /
        // 6 = 7 characters.
        auto damaged = missing;
        damaged.setAttribute ("state", state);
        calls = 0;
        p.restoreInstrumentStateXml (damaged, [&] (const juce::String& m) { ++calls; message = m; });
        EXPECT_EQ (calls, 1) << state;
        EXPECT_TRUE (message.startsWith ("Instrument state unreadable: Drum Thing.")) << state;
        EXPECT_FALSE (p.getInstrumentHost().isInstrumentLoaded());
    }
}

//==============================================================================
TEST (ProjectDocument, ImportedSessionRoundTripsWithItsAnalysis)
{
    using namespace tanvo::test;
    ScratchFolder stems;
    const auto performance = Performance::layered (2, 2);
    const auto lead = stems.file ("Kick In.wav"), second = stems.file ("Kick Out.WAV");
    ASSERT_TRUE (writeStem (lead, renderStem (performance, 1, 0, 1.0f, 3.0e-4f, 1, 48000), performance.rate));
    ASSERT_TRUE (writeStem (second, renderStem (performance, 2, 96, 0.5f, 3.0e-4f, 2, 48000), performance.rate));

    Processor a;
    TanvoAudioProcessor::OfflineImportAnalysis analysis;
    juce::String message;
    ASSERT_TRUE (a.analyseStems ({ lead, second }, 0, analysis, message, {})) << message;
    // The import receives the finished analysis by pointer, so it has to be given the same stems
    // in the same order as the analysis above.
    ASSERT_TRUE (a.importStems ({ lead, second }, 0, message, {}, nullptr, &analysis)) << message;
    ASSERT_EQ (a.samples.size(), 4u);

    Scratch scratch;
    Processor b;
    saveAndReopen (a, b, scratch.file ("imported.tanvo"));

    // A fatal assertion inside saveAndReopen ends only that helper, so the test has to ask for it
    // and stop before it indexes the samples of b.
    if (HasFatalFailure())
        return;

    for (size_t i = 0; i < a.samples.size(); ++i)
    {
        EXPECT_TRUE (sameAudio (a.samples[i].audio, b.samples[i].audio)) << i;
        EXPECT_TRUE (sameAudio (a.samples[i].rawCapture, b.samples[i].rawCapture)) << i;
    }

    EXPECT_EQ (b.cellTable.entries, a.cellTable.entries);
    EXPECT_EQ (b.captureMode.load(), 1);
    EXPECT_EQ (b.importedSlotMask, a.importedSlotMask);
    EXPECT_EQ (b.offlineNoise, a.offlineNoise);
    EXPECT_EQ (b.importProcessing.lead, a.importProcessing.lead);
    EXPECT_EQ (b.importProcessing.valid, a.importProcessing.valid);
    // The loop below indexes both lists by the count of a, so the sizes must match first.
    ASSERT_EQ (b.importAnalysis.hits.size(), a.importAnalysis.hits.size());

    for (size_t h = 0; h < a.importAnalysis.hits.size(); ++h)
    {
        EXPECT_EQ (b.importAnalysis.hits[h].sourceSample, a.importAnalysis.hits[h].sourceSample);
        EXPECT_EQ (b.importAnalysis.hits[h].impactScore, a.importAnalysis.hits[h].impactScore);
        EXPECT_EQ (b.importAnalysis.hits[h].velocityColumn, a.importAnalysis.hits[h].velocityColumn);
        EXPECT_EQ (b.importAnalysis.hits[h].included, a.importAnalysis.hits[h].included);
    }

    EXPECT_EQ (b.importAnalysis.velocityNormalizationGainDb, a.importAnalysis.velocityNormalizationGainDb);
    EXPECT_EQ (b.importAnalysis.leadLengthSamples, a.importAnalysis.leadLengthSamples);

    // The stems are now the extracted copies, byte for byte.
    ASSERT_EQ (b.loadedStems.size(), 2);
    // The folder is copied here because the second open makes getOpenedProjectFolder answer with
    // another one. Extracted files are named by stem position and keep the extension's case, hence
    // 1.WAV.
    const auto folder = b.getOpenedProjectFolder();
    EXPECT_EQ (juce::File (b.loadedStems[0]), folder.getChildFile ("sources/0.wav"));
    EXPECT_EQ (juce::File (b.loadedStems[1]), folder.getChildFile ("sources/1.WAV"));
    juce::MemoryBlock original, copy;
    second.loadFileAsData (original);
    juce::File (b.loadedStems[1]).loadFileAsData (copy);
    EXPECT_EQ (original, copy);
    EXPECT_EQ (b.importAnalysis.sourceFiles[1].getSize(), second.getSize());
    EXPECT_EQ (b.loadedStemNames, juce::StringArray ({ "Kick In.wav", "Kick Out.WAV" })) << "the names they were imported under";

    // A second open replaces the extracted folder; the first goes.
    ASSERT_TRUE (b.saveProject (scratch.file ("again.tanvo"), editorElement(), message)) << message;
    ASSERT_TRUE (b.loadProject (scratch.file ("again.tanvo"), message, {})) << message;
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (b.getOpenedProjectFolder().isDirectory());
}

TEST (ProjectDocument, StemsOfEveryDepthTheReadersReportSaveAndOpenAgain)
{
    using namespace tanvo::test;
    ScratchFolder stems;
    const auto performance = Performance::layered (2, 2);
    const auto top = stems.file ("Top.flac"), room = stems.file ("Room.ogg");
    ASSERT_TRUE (writeFlacOfDepth (top, renderStem (performance, 1, 0, 1.0f, 3.0e-4f, 1), performance.rate, 20));
    ASSERT_TRUE (writeStem (room, renderStem (performance, 2, 96, 0.5f, 3.0e-4f, 2), performance.rate));

    Processor imported;
    juce::String message;
    ASSERT_TRUE (imported.importStems ({ top, room }, 0, message, {}, nullptr, nullptr)) << message;
    ASSERT_EQ (imported.samples.size(), 4u);

    // The readers' own words: FLAC its stream's depth, Ogg 16-bit floating point.
    for (const auto& sample : imported.samples)
    {
        // The entries follow the order in which the stems were passed, and a negative depth stands
        // for floating point.
        EXPECT_EQ (sample.sourceFormat[0], 20);
        EXPECT_EQ (sample.sourceFormat[1], -16);
    }

    Scratch scratch;
    Processor reopened;
    saveAndReopen (imported, reopened, scratch.file ("stems.tanvo"));

    if (HasFatalFailure())
        return;

    for (size_t i = 0; i < imported.samples.size(); ++i)
        EXPECT_EQ (reopened.samples[i].sourceFormat, imported.samples[i].sourceFormat);
}
