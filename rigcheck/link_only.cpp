// The program's code comes from rigcheck_app; an executable needs one source.
