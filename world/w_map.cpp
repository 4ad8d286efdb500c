// World model: map loading, the face-cell grid and traces.
