// Shared helpers of the tests live beside this file.
