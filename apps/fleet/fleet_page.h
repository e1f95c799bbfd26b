#pragma once
// The plant page, served by the program itself: no build step, nothing from elsewhere.
namespace tavoline::fleet {
const char* pageHtml();
const char* pageScript();
const char* pageStyle();
}  // namespace tavoline::fleet
