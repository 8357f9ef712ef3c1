import { createRoot } from 'react-dom/client';
import { App } from './App';
import { window_label } from './shell/bridge';
import './styles.css';

// The face is chosen once, from the window the page was loaded in.
const label = window_label();
const root = document.getElementById('root');
if (root) createRoot(root).render(<App label={label} />);
