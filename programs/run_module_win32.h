#pragma once

// What our Windows programs share around the frame loop.

// Handles the thread's waiting messages; false once a quit message has been taken (the message is used up).
bool PumpMessages();
