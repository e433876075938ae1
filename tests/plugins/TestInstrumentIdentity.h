#pragma once

/* Force-included into every file of the test instrument build. One binary serves several test
   instruments: the copy of it inside each bundle reads its own file name at run time and takes
   its name and category from there, so JUCE's compile-time name and category are replaced by
   calls. The wrapper built without MIDI input switches that one compile-time property. */

#ifdef __cplusplus
extern "C"
{
#endif

const char* tanvoTestInstrumentName (void);
const char* tanvoTestInstrumentCategory (void);

#ifdef __cplusplus
}
#endif

#undef JucePlugin_Name
#define JucePlugin_Name tanvoTestInstrumentName()

#undef JucePlugin_Vst3Category
#define JucePlugin_Vst3Category tanvoTestInstrumentCategory()

#if defined (TANVO_TEST_INSTRUMENT_WITHOUT_MIDI_INPUT)
 #undef JucePlugin_WantsMidiInput
 #define JucePlugin_WantsMidiInput 0
#endif
