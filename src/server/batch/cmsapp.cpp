// The batch frame.
