"""Camera model profiles of the simulator, one module each (see sim_profile.Profile)."""
