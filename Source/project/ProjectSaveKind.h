#pragma once

namespace tanvo::project
{
/** How a saved project file was named: the file the project was opened from or last saved to (a
    refusal then says to save elsewhere with SAVE AS), or a name the user chose just now (it says
    to choose another). */
enum class ProjectSaveKind
{
    inPlace,
    chosenName
};
} // namespace tanvo::project
